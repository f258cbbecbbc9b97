// The unit detector through its real loading, letterbox, tensor, forward pass and decoding, with the
// test model: a box the size of one anchor (64 x 96 letterboxed, 256 x 384 in a 1280 x 720 frame)
// drawn bright on a dark ring comes back as exactly one object at its place.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "models/unit_detector.h"
#include "pano/testing/test_data.h"
#include "platform/log_capture.h"
#include "stream_test_support.h"

namespace {

using cvml::UnitDetector;

// In the letterboxed image the anchor at grid cell (10, 10) is centred on (168, 168); with the 70 rows
// of border a landscape 1280 x 720 frame gets, it covers frame pixels x 544..800, y 200..584.
const cv::Rect kAnchorBox(544, 200, 256, 384);

void expectOneObjectAt(const std::vector<Object>& objects, const cv::Rect2f& expected) {
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_NEAR(objects[0].rect.x, expected.x, 1.0);
    EXPECT_NEAR(objects[0].rect.y, expected.y, 1.0);
    EXPECT_NEAR(objects[0].rect.width, expected.width, 1.0);
    EXPECT_NEAR(objects[0].rect.height, expected.height, 1.0);
    EXPECT_EQ(objects[0].label, 0);
    EXPECT_GT(objects[0].score, 0.9f);
}

class UnitDetectorTest : public ::testing::Test {
protected:
    UnitDetector detector{streamtest::modelPath(streamtest::kDetectorModel).c_str()};
};

TEST_F(UnitDetectorTest, FindsAWhiteRectangleOnBlackAtItsPlace) {
    cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(0, 0, 0));
    frame(kAnchorBox).setTo(cv::Scalar(255, 255, 255));
    std::vector<Object> objects;
    streamtest::DebugLogging debug;
    platform::LogCapture log;
    ASSERT_EQ(detector.infer(frame, objects, false), 0);
    expectOneObjectAt(objects, cv::Rect2f(kAnchorBox));
    EXPECT_TRUE(log.contains("Unit time: "));

    cv::Mat bgra;
    cv::cvtColor(frame, bgra, cv::COLOR_BGR2BGRA);
    std::vector<Object> fromBgra;
    ASSERT_EQ(detector.infer(bgra, fromBgra, false), 0);
    expectOneObjectAt(fromBgra, cv::Rect2f(kAnchorBox));
}

TEST_F(UnitDetectorTest, FindsItInTheTurnedFrameWhenAskedToRotate) {
    // The frame as the camera delivers it: the scene turned back, 720 wide and 1280 high, so that
    // turning it clockwise gives the scene above.
    cv::Mat scene(720, 1280, CV_8UC3, cv::Scalar(0, 0, 0));
    scene(kAnchorBox).setTo(cv::Scalar(255, 255, 255));
    cv::Mat frame;
    cv::rotate(scene, frame, cv::ROTATE_90_COUNTERCLOCKWISE);
    ASSERT_EQ(frame.size(), cv::Size(720, 1280));
    std::vector<Object> objects;
    ASSERT_EQ(detector.infer(frame, objects, true), 0);
    expectOneObjectAt(objects, cv::Rect2f(kAnchorBox));
    // Without turning, the box lies elsewhere and has the other shape: no anchor fits it.
    std::vector<Object> unturned;
    ASSERT_EQ(detector.infer(frame, unturned, false), 0);
    for (const Object& object : unturned) EXPECT_GT(cv::norm(object.rect.tl() - cv::Point2f(kAnchorBox.tl())), 8.0);
}

TEST_F(UnitDetectorTest, FindsADarkRectangleOnWhiteToo) {
    cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(255, 255, 255));
    frame(kAnchorBox).setTo(cv::Scalar(0, 0, 0));
    std::vector<Object> objects;
    ASSERT_EQ(detector.infer(frame, objects, false), 0);
    expectOneObjectAt(objects, cv::Rect2f(kAnchorBox));
}

TEST_F(UnitDetectorTest, AnEmptyFrameIsASuccessWithNothing) {
    const cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(40, 40, 40));
    std::vector<Object> objects(1);  // appended to, never cleared
    ASSERT_EQ(detector.infer(frame, objects, false), 0);
    EXPECT_EQ(objects.size(), 1u);
}

TEST_F(UnitDetectorTest, FindsADrawnBoxOnARealShelf) {
    PANO_DATA_IMAGE_OR_SKIP(shelf, "shelves/m1.png", cv::IMREAD_COLOR);
    cv::Mat frame;
    cv::resize(shelf, frame, cv::Size(), 720.0 / shelf.rows, 720.0 / shelf.rows, cv::INTER_AREA);
    ASSERT_GE(frame.cols, 1280);
    frame = frame(cv::Rect(0, 0, 1280, 720)).clone();
    // A white label with a black frame as wide as the model's ring (8 letterboxed pixels).
    cv::rectangle(frame, kAnchorBox, cv::Scalar(0, 0, 0), 64);
    frame(kAnchorBox).setTo(cv::Scalar(255, 255, 255));
    std::vector<Object> objects;
    ASSERT_EQ(detector.infer(frame, objects, false), 0);
    int matching = 0;
    for (const Object& object : objects) {
        if ((object.rect & cv::Rect2f(kAnchorBox)).area() / (object.rect | cv::Rect2f(kAnchorBox)).area() > 0.95f) {
            ++matching;
        }
    }
    EXPECT_EQ(matching, 1);
}

TEST_F(UnitDetectorTest, RefusesAnOutputOfTheWrongRank) {
    UnitDetector broken(streamtest::modelPath("best_int8_rank2.onnx").c_str());
    const cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(0, 0, 0));
    std::vector<Object> objects;
    platform::LogCapture log;
    EXPECT_EQ(broken.infer(frame, objects, false), 1);
    EXPECT_TRUE(objects.empty());
    EXPECT_TRUE(log.contains("Error: UnitDetector output0 is 6 x 1600, expected 1 x A x N floats with A >= 5"));
    // The own instance of the working model runs a module it is given.
    EXPECT_EQ(detector.infer(frame, objects, false, broken.getModule()), 1);
    EXPECT_EQ(broken.infer(frame, objects, false, detector.getModule()), 0);
}

TEST_F(UnitDetectorTest, AnEmptyImageFails) {
    std::vector<Object> objects;
    platform::LogCapture log;
    EXPECT_EQ(detector.infer(cv::Mat(), objects, false), 1);
    EXPECT_EQ(detector.infer(cv::Mat(), objects, true), 1);
    EXPECT_TRUE(log.contains("Error: "));
}

}  // namespace
