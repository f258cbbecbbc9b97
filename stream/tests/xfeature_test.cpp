// The keypoint model: decoding of its outputs (crafted blobs) and the test model's known answer
// through the real loading, conversion and decoding: keypoints at the 8-pixel cell centres,
// descriptors = the cell's grey patch made zero-mean and unit-length, scores = the patch variance.
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "models/xfeature.h"
#include "platform/log_capture.h"
#include "stream_test_support.h"

namespace {

using cvml::XFeature;

// The matrix allocates its own storage and only reads the sizes from `shape`, so the result
// outlives the parameter. Every element starts at `fill`, which leaves a test to set only the
// values it is about.
cv::Mat blob(std::vector<int> shape, float fill = 0.f) {
    return cv::Mat(static_cast<int>(shape.size()), shape.data(), CV_32F, cv::Scalar(fill));
}

// The three lists start at the wrong length and filled with 5: nine keypoint values where four
// belong, one score for two, 1000 descriptor values for 128. Both shrinking and growing are
// covered, and any old value left behind would show up in the comparisons.
TEST(XFeatureDecodeTest, TruncatesKeypointsAndSizesEveryListExactly) {
    cv::Mat points = blob({2, 2});
    // The four coordinates tell truncation from its neighbours: 12.9 becomes 12 and 0.99 becomes
    // 0, where rounding would give 13 and 1, and -3.7 becomes -3, where rounding down would give
    // -4.
    points.at<float>(0, 0) = 12.9f, points.at<float>(0, 1) = 7.2f;
    points.at<float>(1, 0) = -3.7f, points.at<float>(1, 1) = 0.99f;
    cv::Mat features = blob({2, 64}, 0.125f);
    // The last value of the second descriptor must land at 64 + 63 = 127 in the flat list, which
    // pins down the row-by-row order.
    features.at<float>(1, 63) = -1.f;
    cv::Mat confidence = blob({2, 1});
    confidence.at<float>(1, 0) = 0.75f;
    std::vector<int> keypoints(9, 5);
    std::vector<float> scores(1, 5.f);
    std::vector<float> descriptors(1000, 5.f);
    cvml::decodeXFeatureOutputs({points, features, confidence}, keypoints, scores, descriptors);
    EXPECT_EQ(keypoints, (std::vector<int>{12, 7, -3, 0}));
    EXPECT_EQ(scores, (std::vector<float>{0.f, 0.75f}));
    ASSERT_EQ(descriptors.size(), 128u);
    EXPECT_EQ(descriptors[0], 0.125f);
    EXPECT_EQ(descriptors[127], -1.f);
}

TEST(XFeatureDecodeTest, RefusesOutputsThatDoNotFitTogether) {
    const float nan = std::nanf("");
    // Each case spoils one property of an otherwise matching set for four keypoints. The 2 x 128
    // descriptors hold 256 values, just as many as 4 x 64, so a check of the total alone would let
    // them through; 3e9 is finite but above the largest 32-bit int, 2147483647.
    const struct {
        const char* name;
        cv::Mat points, features, confidence;
    } cases[] = {
        {"fewer scores", blob({4, 2}), blob({4, 64}), blob({3, 1})},
        {"more scores", blob({4, 2}), blob({4, 64}), blob({5})},
        {"descriptors of 32", blob({4, 2}), blob({4, 32}), blob({4, 1})},
        {"descriptors of 128 for half as many", blob({4, 2}), blob({2, 128}), blob({4, 1})},
        {"keypoints of 3 values", blob({4, 3}), blob({4, 64}), blob({4, 1})},
        {"keypoints of rank 3", blob({1, 4, 2}), blob({4, 64}), blob({4, 1})},
        {"non-finite keypoint", blob({4, 2}, nan), blob({4, 64}), blob({4, 1})},
        {"keypoint beyond int", blob({4, 2}, 3e9f), blob({4, 64}), blob({4, 1})},
        {"integer keypoints", cv::Mat(4, 2, CV_32S, cv::Scalar(1)), blob({4, 64}), blob({4, 1})},
    };
    for (const auto& c : cases) {
        std::vector<int> keypoints;
        std::vector<float> scores;
        std::vector<float> descriptors;
        EXPECT_THROW(cvml::decodeXFeatureOutputs({c.points, c.features, c.confidence}, keypoints, scores, descriptors),
                     std::runtime_error)
            << c.name;
    }
}

// What the test model answers for cell (row, col) of an image, computed here from the definition.
struct Cell {
    // 64 values, the cell's pixels row by row.
    std::vector<float> descriptor;
    float variance;
};

// Computes the answer without the model: grey values, minus their mean, divided by their length.
// Row and col count cells, not pixels, and the cell must lie wholly inside an 8-bit, three-channel
// image.
Cell expectedCell(const cv::Mat& bgr, int row, int col) {
    std::vector<float> grey(64);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(8 * row + y, 8 * col + x);
            // OpenCV keeps the channels as blue, green, red, so p[2] is red and takes the 0.299
            // weight.
            grey[8 * y + x] = (0.299f * p[2] + 0.587f * p[1] + 0.114f * p[0]) / 255.f;
        }
    }
    float mean = 0.f;
    for (float g : grey) mean += g / 64.f;
    float energy = 0.f;
    for (float& g : grey) {
        g -= mean;
        energy += g * g;
    }
    // The small term keeps a flat cell from dividing zero by zero: with energy 0 each value
    // becomes 0 / 0.001 = 0.
    for (float& g : grey) g /= std::sqrt(energy + 1e-6f);
    // With the mean already taken off, the sum of squares over the 64 pixels is the variance.
    return {grey, energy / 64.f};
}

// GoogleTest builds a new fixture for each test, so every test starts with a freshly constructed
// model.
class XFeatureModelTest : public ::testing::Test {
protected:
    XFeature model{streamtest::modelPath(streamtest::kXFeatureModel).c_str()};
};

TEST_F(XFeatureModelTest, AnswersTheGridWithNormalisedPatches) {
    cv::Mat image(48, 64, CV_8UC3);
    // The fixed seed gives the same picture on every run; the upper bound 256 is exclusive, so the
    // values cover 0 to 255.
    cv::RNG(11).fill(image, cv::RNG::UNIFORM, 0, 256);
    image(cv::Rect(8, 16, 8, 8)).setTo(cv::Scalar(90, 90, 90));  // a flat cell: zero descriptor, variance 0
    std::vector<int> keypoints;
    std::vector<float> scores;
    std::vector<float> descriptors;
    streamtest::DebugLogging debug;
    platform::LogCapture log;
    ASSERT_EQ(model.infer(image, keypoints, scores, descriptors), 0);
    EXPECT_TRUE(log.contains("XFeature time: "));
    // 48 pixels of height and 64 of width in cells of 8.
    const int rows = 6, cols = 8;
    ASSERT_EQ(scores.size(), static_cast<size_t>(rows * cols));
    ASSERT_EQ(keypoints.size(), 2 * scores.size());
    ASSERT_EQ(descriptors.size(), 64 * scores.size());
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int n = r * cols + c;
            SCOPED_TRACE("cell " + std::to_string(r) + ", " + std::to_string(c));
            // The x coordinate comes first and follows the column: cell (2, 1) is expected at x =
            // 11, y = 19.
            EXPECT_EQ(keypoints[2 * n], 8 * c + 3);
            EXPECT_EQ(keypoints[2 * n + 1], 8 * r + 3);
            const Cell expected = expectedCell(image, r, c);
            EXPECT_NEAR(scores[n], expected.variance, 1e-5);
            // The assertion ends the test at the first wrong value, so one bad descriptor does not
            // print 64 failures.
            for (int k = 0; k < 64; ++k) ASSERT_NEAR(descriptors[64 * n + k], expected.descriptor[k], 2e-4) << k;
        }
    }
    // The flat cell at x 8, y 16 is row 2, column 1, so index 17. Its descriptor gets the wider
    // tolerance because any rounding left in the grey values is divided by about 0.001, which
    // enlarges it a thousandfold.
    EXPECT_NEAR(scores[2 * cols + 1], 0.f, 1e-7);
    EXPECT_NEAR(descriptors[64 * (2 * cols + 1)], 0.f, 1e-3);

    cv::Mat bgra;
    cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA);
    std::vector<int> keypointsA;
    std::vector<float> scoresA;
    std::vector<float> descriptorsA;
    // Adding an alpha channel leaves the colour values untouched, so the answers are compared for
    // exact equality rather than within a tolerance.
    ASSERT_EQ(model.infer(bgra, keypointsA, scoresA, descriptorsA), 0);
    EXPECT_EQ(keypointsA, keypoints);
    EXPECT_EQ(scoresA, scores);
    EXPECT_EQ(descriptorsA, descriptors);
}

TEST_F(XFeatureModelTest, RunsTheModuleItIsGiven) {
    // A clone of a model with 32-value descriptors: the instance's own model is not what runs.
    XFeature narrow(streamtest::modelPath("xfeat_descriptor_width_32.onnx").c_str());
    // The clones are owned here and handed to infer as plain pointers, so they have to stay alive
    // until the last call below.
    const std::unique_ptr<cvml::ModelModule> narrowClone = narrow.getModule()->clone();
    const std::unique_ptr<cvml::ModelModule> goodClone = model.getModule()->clone();
    const cv::Mat image(32, 32, CV_8UC3, cv::Scalar(1, 2, 3));
    std::vector<int> keypoints;
    std::vector<float> scores;
    std::vector<float> descriptors;
    // The good instance fails with the narrow module and the narrow instance succeeds with the
    // good one, so the result follows the module passed in, in both directions.
    EXPECT_EQ(model.infer(image, keypoints, scores, descriptors, narrowClone.get()), 1);
    EXPECT_EQ(model.infer(image, keypoints, scores, descriptors, goodClone.get()), 0);
    EXPECT_EQ(narrow.infer(image, keypoints, scores, descriptors, goodClone.get()), 0);
    // 32 x 32 pixels make 4 x 4 cells. Two successful calls filled the same list, so 16 rather
    // than 32 also shows that results are replaced, not appended.
    EXPECT_EQ(scores.size(), 16u);
}

TEST_F(XFeatureModelTest, RefusesModelsWhoseOutputsDoNotFit) {
    const cv::Mat image(64, 64, CV_8UC3, cv::Scalar(10, 20, 30));
    for (const char* file : {"xfeat_descriptor_width_32.onnx", "xfeat_mismatched_counts.onnx"}) {
        XFeature broken(streamtest::modelPath(file).c_str());
        // A new capture for each file, so the message from the first model cannot satisfy the
        // check for the second.
        platform::LogCapture log;
        std::vector<int> keypoints;
        std::vector<float> scores;
        std::vector<float> descriptors;
        // Where decodeXFeatureOutputs throws when called directly, infer answers with 1 and a
        // logged error.
        EXPECT_EQ(broken.infer(image, keypoints, scores, descriptors), 1) << file;
        EXPECT_TRUE(log.contains("Error: XFeature outputs do not fit together")) << file;
    }
}

TEST_F(XFeatureModelTest, FailsOnImagesItCannotConvertOrRun) {
    std::vector<int> keypoints;
    std::vector<float> scores;
    std::vector<float> descriptors;
    platform::LogCapture log;
    EXPECT_EQ(model.infer(cv::Mat(), keypoints, scores, descriptors), 1);
    // The size would hold 2 x 2 cells; the single channel is what makes this image unacceptable.
    EXPECT_EQ(model.infer(cv::Mat(16, 16, CV_8UC1), keypoints, scores, descriptors), 1);
    EXPECT_TRUE(log.contains("Error: the image must be 8-bit BGR or BGRA"));
}

}  // namespace
