// The segmenter: bright lines of the photo become mask lines in the generated stand-in
// (quality_models.py), and Hough segments with their angle in photo pixels.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "shotgrade/unet.h"
#include "test_support.h"

namespace {

using namespace shotgrade::testing;

// Fields follow the order of the five floats per segment in the result; coordinates are fractions
// of the photo's size.
struct Segment {
    float angle, x1, y1, x2, y2;
};

class SegmenterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(segmenter.init(modelPath("unet_test_256.onnx"), ""), ""); }

    // Decodes a result holding the segment count m, then five floats per segment: m = 2 needs 11
    // floats.
    std::vector<Segment> segments(const cv::Mat& rgba) {
        std::vector<float> result;
        EXPECT_EQ(inferOn(segmenter, rgba, result), "");
        EXPECT_FALSE(result.empty());
        const size_t m = static_cast<size_t>(result.at(0));
        EXPECT_EQ(result.size(), 1 + 5 * m);
        std::vector<Segment> found;
        // The size check above doesn't stop the test, so the second condition keeps a wrong count
        // from reading past the end; segment i ends at index 5 + 5 * i.
        for (size_t i = 0; i < m && 5 + 5 * i < result.size(); ++i) {
            const float* v = &result[1 + 5 * i];
            found.push_back({v[0], v[1], v[2], v[3], v[4]});
        }
        return found;
    }

    // A bright line through the photo's centre at `degrees` (clockwise on screen, y pointing down).
    static cv::Mat lineAt(int width, int height, double degrees, double length, int thickness) {
        cv::Mat rgba = photo(width, height);
        const double radians = degrees * CV_PI / 180;
        const cv::Point2d centre(width / 2.0, height / 2.0);
        // Half the line as a vector from the centre. With y pointing down, a positive sine leads
        // downwards, hence clockwise.
        const cv::Point2d half(std::cos(radians) * length / 2, std::sin(radians) * length / 2);
        cv::line(rgba, centre - half, centre + half, kWhite, thickness);
        return rgba;
    }

    Unet segmenter;
};

void expectAngles(const std::vector<Segment>& found, double expected, double tolerance) {
    // Without this check an empty list would pass, as the loop would compare nothing.
    ASSERT_FALSE(found.empty());
    for (const Segment& s : found) EXPECT_NEAR(s.angle, expected, tolerance);
}

TEST_F(SegmenterTest, AHorizontalLineGivesLevelSegmentsAcrossThePhoto) {
    const std::vector<Segment> found = segments(lineAt(256, 256, 0, 240, 1));
    expectAngles(found, 0, 0);
    for (const Segment& s : found) {
        // The absolute value accepts either endpoint order. The line runs from x = 8 to x = 248,
        // and 0.02 allows about 5 pixels.
        EXPECT_NEAR(std::fabs(s.x2 - s.x1), 240 / 256.0, 0.02);
        EXPECT_NEAR(s.y1, 0.5, 0.01);
        EXPECT_EQ(s.y1, s.y2);
    }
}

TEST_F(SegmenterTest, SlopedLinesKeepTheirAngleWhicheverWayTheyRun) {
    expectAngles(segments(lineAt(256, 256, 30, 200, 1)), 30, 1);
    expectAngles(segments(lineAt(256, 256, -30, 200, 1)), -30, 1);
    // A line has no direction, so 150 degrees is the same slope as 150 - 180 = -30.
    expectAngles(segments(lineAt(256, 256, 150, 200, 1)), -30, 1);
}

TEST_F(SegmenterTest, AVerticalLineGivesNinetyDegrees) {
    const std::vector<Segment> found = segments(lineAt(256, 256, 90, 200, 1));
    ASSERT_FALSE(found.empty());
    // Either sign is accepted, since 90 and -90 describe the same vertical line.
    for (const Segment& s : found) EXPECT_EQ(std::fabs(s.angle), 90);
}

TEST_F(SegmenterTest, AnglesAreMeasuredInPhotoPixels) {
    // The mask's diagonal on a 1080 x 1920 photo stretched into the square input.
    cv::Mat rgba = photo(1080, 1920);
    cv::line(rgba, cv::Point(0, 0), cv::Point(1080, 1920), kWhite, 16);
    // The expected angle is about 60.6 degrees; measured in the square mask, the diagonal would
    // give 45.
    expectAngles(segments(rgba), std::atan2(1920.0, 1080.0) * 180 / CV_PI, 1.5);
}

TEST_F(SegmenterTest, SegmentsShorterThanAQuarterOfTheMaskAreNotReported) {
    // A quarter of 256 is 64, so lengths 50 and 80 lie on either side of the limit.
    EXPECT_TRUE(segments(lineAt(256, 256, 0, 50, 1)).empty());
    EXPECT_FALSE(segments(lineAt(256, 256, 0, 80, 1)).empty());
    EXPECT_TRUE(segments(photo(256, 256)).empty());
}

TEST_F(SegmenterTest, AnEmptyMaskAppendsASingleZero) {
    // The existing values must survive, as infer() appends to the vector.
    std::vector<float> result{3, 4};
    EXPECT_EQ(inferOn(segmenter, photo(300, 200), result), "");
    EXPECT_EQ(result, (std::vector<float>{3, 4, 0}));
}

}  // namespace
