// The binding's work once its Java arguments are native values: initialisation and evaluation with
// the messages it logs (tag "ImageQuality").
#include <gtest/gtest.h>

#include <android/log.h>

#include <opencv2/imgproc.hpp>

#include "grading.h"
#include "platform/log_capture.h"
#include "test_support.h"

namespace {

using namespace shotgrade::testing;

// Tag, priority and the whole text must match, so a message logged at the wrong level counts as
// missing.
bool logged(const platform::LogCapture& log, int priority, const std::string& message) {
    for (const auto& entry : log.entries()) {
        if (entry.tag == "ImageQuality" && entry.priority == priority && entry.message == message) return true;
    }
    return false;
}

class GradingTest : public ::testing::Test {
protected:
    // The vector starts with one element, the place of the quality value; the findings are
    // appended behind it.
    std::vector<float> evaluate(const cv::Mat& rgba, float angleThreshold = 10, float areaThreshold = 0.3f) {
        std::vector<float> result{0};
        shotgrade::evaluatePixels(detector, segmenter, rgba.data, rgba.cols, rgba.rows, rgba.step, angleThreshold,
                                  areaThreshold, result);
        return result;
    }

    // GoogleTest builds a new fixture for each test, so every test starts with models that were
    // never initialised.
    YOLOv5 detector;
    Unet segmenter;
    platform::LogCapture log;
};

// The thresholds 0 and 1 are the strictest for tilt and coverage: the simulated level line and
// full-size box still pass them.
TEST_F(GradingTest, EmptyPathsSimulateAGoodShotAndWarn) {
    EXPECT_TRUE(shotgrade::initModels(detector, segmenter, "", "", ""));
    EXPECT_TRUE(logged(log, ANDROID_LOG_INFO, "Models initialized successfully"));
    EXPECT_TRUE(logged(log, ANDROID_LOG_WARN, "No YOLO model path: YOLO returns its simulated result"));
    EXPECT_TRUE(logged(log, ANDROID_LOG_WARN, "No U-Net model path: U-Net returns its simulated result"));
    EXPECT_EQ(evaluate(photo(7, 5), 0, 1), (std::vector<float>{0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0.5f, 1, 0.5f}));
}

TEST_F(GradingTest, AFailingDetectorStopsInit) {
    EXPECT_FALSE(shotgrade::initModels(detector, segmenter, modelPath("missing.onnx"), "", ""));
    EXPECT_TRUE(logged(log, ANDROID_LOG_ERROR, "Failed to init YOLO: YOLOv5::loadModel(): createFromFile() failed"));
    EXPECT_FALSE(log.contains("Models initialized successfully"));
}

// The detector's model loads in the detector but has three outputs, where the segmenter takes one.
TEST_F(GradingTest, AFailingSegmenterStopsInit) {
    EXPECT_FALSE(
        shotgrade::initModels(detector, segmenter, modelPath("yolo_test_64.onnx"), "", modelPath("yolo_test_64.onnx")));
    EXPECT_TRUE(logged(log, ANDROID_LOG_ERROR, "Failed to init U-Net: Unet::loadModel(): invalid output number"));
}

// -1 in the first place reports the failure, and no findings follow it.
TEST_F(GradingTest, EvaluationBeforeInitFailsAtTheDetector) {
    EXPECT_EQ(evaluate(photo(64, 64)), std::vector<float>{-1});
    EXPECT_TRUE(logged(log, ANDROID_LOG_ERROR, "Failed to run YOLO: BaseModel::infer(): model not initialized"));
}

// Only the detector is initialised, with an empty path, so its six simulated values stay in the
// result behind the -1.
TEST_F(GradingTest, AFailingSegmenterKeepsTheDetections) {
    ASSERT_EQ(detector.init("", ""), "");
    EXPECT_EQ(evaluate(photo(64, 64)), (std::vector<float>{-1, 1, 1, 0, 0, 1, 1}));
    EXPECT_TRUE(logged(log, ANDROID_LOG_ERROR, "Failed to run U-Net: BaseModel::infer(): model not initialized"));
}

TEST_F(GradingTest, TheTestModelsJudgeCoverageAndTilt) {
    ASSERT_TRUE(shotgrade::initModels(detector, segmenter, modelPath("yolo_test_64.onnx"), "",
                                      modelPath("unet_test_256.onnx")));
    // The photo is shrunk by 4 to the 64-pixel input, so an 8-pixel cell spans 32 photo pixels.
    // The square starts on a cell border and has 192 / 32 = 6 cells a side, hence 36 boxes. It
    // covers 192 * 192 / (256 * 256) = 0.56 of the photo, above the 0.3 asked for.
    cv::Mat good = photo(256, 256);
    good(cv::Rect(32, 32, 192, 192)).setTo(kRed);
    cv::line(good, cv::Point(8, 100), cv::Point(248, 100), kWhite, 3);
    const std::vector<float> result = evaluate(good);
    ASSERT_GE(result.size(), 2u);
    EXPECT_EQ(result[0], 0);
    EXPECT_EQ(result[1], 36);  // one box per 32-pixel cell of the red square (8-pixel input cells)

    // 64 * 64 / (256 * 256) = 0.06 of the photo, below 0.3, so coverage fails.
    cv::Mat small = photo(256, 256);
    small(cv::Rect(96, 96, 64, 64)).setTo(kRed);
    EXPECT_EQ(evaluate(small)[0], 1);

    // The copy keeps the large square, so coverage is still sufficient and the verdict comes from
    // the tilt alone. The new line rises 64 pixels over 240, which is beyond the limit of 10
    // degrees.
    cv::Mat tilted = good.clone();
    cv::line(tilted, cv::Point(8, 200), cv::Point(248, 200 - 64), kWhite, 3);  // about 15 degrees
    EXPECT_EQ(evaluate(tilted)[0], 2);
}

}  // namespace
