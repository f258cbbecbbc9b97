// The detector's steps without a network: letterboxing, candidate selection and suppression, the output
// layout, and the mapping back into the frame.
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "models/detection_steps.h"
#include "models/unit_detector.h"

namespace {

using Rows = std::vector<std::vector<float>>;

struct LetterboxCase {
    int rows, cols;
    float ratio;
    float padWidth, padHeight;
    int left, top;  // border widths before the image
};

TEST(LetterBoxTest, ScalesAndPadsWithColour117) {
    const LetterboxCase cases[] = {
        {1280, 720, 0.25f, 140, 0, 70, 0},  // portrait: 180 x 320 with 70 columns each side
        {720, 1280, 0.25f, 0, 140, 0, 70},  // landscape: 320 x 180 with 70 rows above and below
        {100, 100, 3.2f, 0, 0, 0, 0},       // enlarged to fill
        {640, 321, 0.5f, 159, 0, 79, 0},    // 160.5 rounds to 161 columns: 79 of border before, 80 after
    };
    for (const LetterboxCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows));
        const cv::Mat frame(c.rows, c.cols, CV_8UC3, cv::Scalar(0, 0, 255));
        cv::Mat image = frame;
        std::vector<float> ratio;
        std::vector<float> pad;
        cvml::letter_box(ratio, pad, image, cv::Size(320, 320), 117, false, true);
        ASSERT_EQ(image.size(), cv::Size(320, 320));
        EXPECT_EQ(ratio, (std::vector<float>{c.ratio, c.ratio}));
        EXPECT_EQ(pad[0], c.padWidth);
        EXPECT_EQ(pad[1], c.padHeight);
        EXPECT_EQ(frame.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255));  // the caller's pixels untouched
        const cv::Vec3b border(117, 117, 117);
        const cv::Vec3b red(0, 0, 255);
        if (c.left > 0) {
            EXPECT_EQ(image.at<cv::Vec3b>(160, c.left - 1), border);
            EXPECT_EQ(image.at<cv::Vec3b>(160, c.left), red);
            EXPECT_EQ(image.at<cv::Vec3b>(160, 319), border);
        }
        if (c.top > 0) {
            EXPECT_EQ(image.at<cv::Vec3b>(c.top - 1, 160), border);
            EXPECT_EQ(image.at<cv::Vec3b>(c.top, 160), red);
            EXPECT_EQ(image.at<cv::Vec3b>(319, 160), border);
        }
    }
}

TEST(LetterBoxTest, WithoutScaleUpAndWithScaleFill) {
    cv::Mat small(100, 50, CV_8UC3, cv::Scalar(9, 9, 9));
    std::vector<float> ratio;
    std::vector<float> pad;
    cvml::letter_box(ratio, pad, small, cv::Size(320, 320), 117, false, false);
    EXPECT_EQ(ratio[0], 1.f);
    EXPECT_EQ(pad, (std::vector<float>{270.f, 220.f}));
    EXPECT_EQ(small.at<cv::Vec3b>(150, 134), cv::Vec3b(117, 117, 117));  // 135 columns of border
    EXPECT_EQ(small.at<cv::Vec3b>(150, 135), cv::Vec3b(9, 9, 9));
    EXPECT_EQ(small.at<cv::Vec3b>(109, 150), cv::Vec3b(117, 117, 117));  // 110 rows of border
    EXPECT_EQ(small.at<cv::Vec3b>(110, 150), cv::Vec3b(9, 9, 9));

    cv::Mat wide(100, 400, CV_8UC3, cv::Scalar(9, 9, 9));
    cvml::letter_box(ratio, pad, wide, cv::Size(320, 320), 117, true, true);
    EXPECT_EQ(wide.size(), cv::Size(320, 320));
    EXPECT_EQ(pad, (std::vector<float>{0.f, 0.f}));
    EXPECT_EQ(wide.at<cv::Vec3b>(0, 0), cv::Vec3b(9, 9, 9));

    cv::Mat empty;
    EXPECT_THROW(cvml::letter_box(ratio, pad, empty, cv::Size(320, 320), 117, false, true), std::invalid_argument);
}

std::vector<float> candidate(float cx, float cy, float w, float h, std::vector<float> classScores) {
    std::vector<float> row = {cx, cy, w, h};
    row.insert(row.end(), classScores.begin(), classScores.end());
    return row;
}

TEST(PostprocessTest, KeepsScoresAboveTheThresholdAsCornerRows) {
    Rows rows = {
        candidate(100.7f, 50.2f, 41.9f, 21.f, {0.1f, 0.05f}),  // exactly the threshold: dropped
        candidate(100.7f, 50.2f, 41.9f, 21.f, {0.3f, 0.3f}),   // equal scores: the first class wins
        candidate(10.f, 10.f, 4.f, 4.f, {0.05f, 0.2f}),
    };
    cvml::postprocess(rows, 0.45f, 0.1f);
    ASSERT_EQ(rows.size(), 2u);
    // w = 41, h = 21, x = 100 - 41 / 2 = 80, y = 50 - 21 / 2 = 40.
    EXPECT_EQ(rows[0], (std::vector<float>{80.f, 40.f, 121.f, 61.f, 0.3f, 0.f}));
    EXPECT_EQ(rows[1], (std::vector<float>{8.f, 8.f, 12.f, 12.f, 0.2f, 1.f}));

    Rows none = {candidate(1, 1, 1, 1, {0.1f}), candidate(1, 1, 1, 1, {-1.f})};
    cvml::postprocess(none, 0.45f, 0.1f);
    EXPECT_TRUE(none.empty());
}

TEST(PostprocessTest, SkipsCandidatesWithNonFiniteOrHugeValues) {
    const float inf = std::numeric_limits<float>::infinity();
    Rows rows = {
        candidate(std::nanf(""), 5, 5, 5, {0.9f}),    candidate(5, 5, inf, 5, {0.9f}),  candidate(5, 5, 5, 5, {inf}),
        candidate(5, 5, 5, 5, {std::nanf(""), 0.8f}), candidate(3e9f, 5, 5, 5, {0.9f}), candidate(5, 5, 5, 5, {0.5f}),
    };
    cvml::postprocess(rows, 0.45f, 0.1f);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][4], 0.5f);
}

TEST(NmsTest, SuppressesOnlyOverlapsAboveTheThreshold) {
    // A 3 x 3 box inside a 4 x 5 box: intersection 9, union 20, IoU exactly 0.45.
    const std::vector<cv::Rect> boxes = {{0, 0, 4, 5}, {1, 1, 3, 3}, {0, 0, 4, 4}, {50, 50, 2, 2}};
    const std::vector<float> scores = {0.9f, 0.8f, 0.7f, 0.95f};
    std::vector<int> kept;
    cvml::fastNMS(boxes, scores, 0.1f, 0.45f, kept, 0);
    // Box 2 overlaps box 0 by 16 / 20 = 0.8 and goes; box 1 at exactly 0.45 stays.
    EXPECT_EQ(kept, (std::vector<int>{3, 0, 1}));

    kept.clear();
    cvml::fastNMS(boxes, scores, 0.1f, 0.45f, kept, 2);
    EXPECT_EQ(kept, (std::vector<int>{3, 0}));

    // Boxes without area overlap by 0, never by NaN.
    kept.clear();
    cvml::fastNMS({{5, 5, 0, 0}, {5, 5, 0, 0}}, {0.5f, 0.5f}, 0.1f, 0.45f, kept, 0);
    EXPECT_EQ(kept, (std::vector<int>{0, 1}));
}

TEST(DetectionRowsTest, ReadsAttributeMajorOutput) {
    const int shape[] = {1, 5, 3};
    cv::Mat output(3, shape, CV_32F);
    for (int i = 0; i < 15; ++i) output.ptr<float>()[i] = static_cast<float>(i);
    const Rows rows = cvml::detectionRows(output);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (std::vector<float>{1, 4, 7, 10, 13}));

    const int rank2[] = {5, 3};
    const int fewAttributes[] = {1, 4, 3};
    const int batch2[] = {2, 5, 3};
    EXPECT_THROW(cvml::detectionRows(cv::Mat(2, rank2, CV_32F)), std::runtime_error);
    EXPECT_THROW(cvml::detectionRows(cv::Mat(3, fewAttributes, CV_32F)), std::runtime_error);
    EXPECT_THROW(cvml::detectionRows(cv::Mat(3, batch2, CV_32F)), std::runtime_error);
    EXPECT_THROW(cvml::detectionRows(cv::Mat(3, shape, CV_32S)), std::runtime_error);
}

TEST(MapToImageTest, UndoesTheLetterboxAndClipsAtTheEdges) {
    // Letterbox of a 720-wide, 1280-high image: ratio 0.25, 70 columns of border on each side.
    const std::vector<float> ratio = {0.25f, 0.25f};
    const std::vector<float> pad = {140.f, 0.f};
    const Rows rows = {
        {136.f, 120.f, 200.f, 216.f, 0.9f, 0.f},  // inside: (264, 480, 256, 384)
        {230.f, 100.f, 260.f, 130.f, 0.8f, 1.f},  // past the right edge: ends exactly at 720
        {60.f, -10.f, 100.f, 30.f, 0.7f, 0.f},    // left of the image and above it: starts at 0
        {255.f, 100.f, 300.f, 130.f, 0.6f, 0.f},  // wholly in the right border: dropped
    };
    std::vector<Object> objects;
    cvml::mapToImage(rows, ratio, pad, cv::Size(720, 1280), objects);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0].rect, cv::Rect2f(264.f, 480.f, 256.f, 384.f));
    EXPECT_EQ(objects[0].score, 0.9f);
    EXPECT_EQ(objects[1].label, 0);
    EXPECT_EQ(objects[1].rect.x, 640.f);
    EXPECT_EQ(objects[1].rect.x + objects[1].rect.width, 720.f);
    EXPECT_EQ(objects[2].rect.x, 0.f);
    EXPECT_EQ(objects[2].rect.y, 0.f);
    EXPECT_EQ(objects[2].rect.width, 160.f);  // the width is the box's, not cut by the left edge
}

TEST(UnitDetectorHelpersTest, NormalisesAndDrawsBoxes) {
    std::array<float, 4> box = {72.f, 128.f, 36.f, 64.f};
    cvml::UnitDetector::norm_bbox(box, 720, 1280);
    EXPECT_EQ(box, (std::array<float, 4>{0.1f, 0.1f, 0.05f, 0.05f}));

    cv::Mat image(40, 40, CV_8UC3, cv::Scalar(0, 0, 0));
    cvml::UnitDetector::draw_boxes(image, {cv::Rect2f(10.f, 10.f, 20.f, 20.f)});
    EXPECT_EQ(image.at<cv::Vec3b>(10, 20), cv::Vec3b(0, 255, 0));
    EXPECT_EQ(image.at<cv::Vec3b>(20, 20), cv::Vec3b(0, 0, 0));
}

}  // namespace
