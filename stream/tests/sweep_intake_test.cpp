// Frame intake over simulated sweeps of 1280 x 720 NV21 frames, checked against the simulator's ground
// truth: the reported motion in both orientations, the move direction, where keyframes fall, and unit
// boxes carried along with the content between detector runs.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "models/unit_detector.h"
#include "platform/log_capture.h"
#include "stitch/frame_conversion.h"
#include "stitch/optical_flow.h"
#include "stitcher_test_peer.h"
#include "stream_test_support.h"
#include "sweep_feed.h"

namespace {

using stitchsdk::Stitcher;
using stitchsdk::StitcherTestPeer;

void onReset() {}
void onResult(StitchOutput*) {}
void onError(ErrorCode) {}

std::unique_ptr<Stitcher> startedEngine(const nlohmann::json& config, const std::string& outputDir) {
    const std::string text = config.dump();
    auto engine = std::make_unique<Stitcher>(text.data(), text.size(), outputDir.c_str(), onReset, onResult, onError);
    engine->start(0.f);
    return engine;
}

// The shifts intake logged, in call order.
std::vector<cv::Point2f> loggedShifts(const platform::LogCapture& log) {
    std::vector<cv::Point2f> shifts;
    for (const auto& entry : log.entries()) {
        cv::Point2f shift;
        if (std::sscanf(entry.message.c_str(), "Optical flow average shift: (%f, %f)", &shift.x, &shift.y) == 2) {
            shifts.push_back(shift);
        }
    }
    return shifts;
}

// Where the flow starts from in frame `index`: its flow keypoints, in displayed full-resolution pixels.
std::vector<cv::Point2d> flowStartPoints(streamtest::SweepFeed& feed, int index) {
    FrameDataInput input = feed.input(index);
    stitchsdk::Frame frame;
    EXPECT_EQ(stitchsdk::convertFrameDataInputToFrame(&input, frame), 0);
    std::vector<cv::KeyPoint> keypoints;
    stitchsdk::detectFlowKeypoints(frame.flow_image, keypoints);
    const cv::Size displayed = stitchsdk::displayedSize(frame);
    const double sx = double(displayed.width) / frame.flow_image.cols;
    const double sy = double(displayed.height) / frame.flow_image.rows;
    std::vector<cv::Point2d> points;
    for (const cv::KeyPoint& k : keypoints) points.emplace_back((k.pt.x + 0.5) * sx - 0.5, (k.pt.y + 0.5) * sy - 0.5);
    return points;
}

struct SweepCase {
    int orientation;
    bool shake;
};

class SweepShiftTest : public ::testing::TestWithParam<SweepCase> {};

// The shift must be the displayed picture's motion in both orientations: scaling the flow by the turned
// frame's sides instead (the flow image is turned, the frame is not) is off by x 1.78 in x and x 0.56 in y
// at orientation 90. Without tremor the sweep is a pure translation; with it, the content moves unevenly,
// and the truth is the mean motion at the points the flow starts from. The tremor sweeps pan a frame
// width per second, so that 5 % stays well above the flow image's resolution (9.5 pixels per flow pixel
// along the long side).
TEST_P(SweepShiftTest, ReportsTheDisplayedMotion) {
    const SweepCase c = GetParam();
    sim::SweepSettings settings = streamtest::sweepSettings(c.orientation, c.shake, 16);
    if (c.shake) settings.path.speed = 1.0;
    streamtest::SweepFeed feed(sim::makeSweep(settings, streamtest::shelfScene()));
    streamtest::ScratchDir dir;
    auto engine = startedEngine(streamtest::validConfig(), dir / "out");
    platform::LogCapture log;
    FrameDataOutput output{};
    for (int i = 0; i < feed.frameCount(); ++i) {
        FrameDataInput input = feed.input(i);
        engine->processFrame(&input, &output);
        // The camera pans right: the content moves towards smaller x.
        EXPECT_EQ(output.moveDirection, i == 0 ? 0 : 1) << "frame " << i;
    }
    FrameOutput_Free(&output);
    const std::vector<cv::Point2f> shifts = loggedShifts(log);
    ASSERT_EQ(shifts.size(), size_t(feed.frameCount() - 1));
    for (int i = 1; i < feed.frameCount(); ++i) {
        const cv::Point2d truth =
            c.shake ? feed.contentMotionAt(i - 1, i, flowStartPoints(feed, i - 1)) : feed.contentMotion(i - 1, i);
        const double error = cv::norm(cv::Point2d(shifts[i - 1]) - truth);
        EXPECT_LE(error, 0.05 * cv::norm(truth)) << "frame " << i << " shift " << shifts[i - 1] << " truth " << truth;
        if (!c.shake) {
            EXPECT_LE(error, 1.0) << "frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Orientations, SweepShiftTest,
                         ::testing::Values(SweepCase{90, false}, SweepCase{90, true}, SweepCase{0, false},
                                           SweepCase{0, true}),
                         [](const auto& info) {
                             return "Orientation" + std::to_string(info.param.orientation) +
                                    (info.param.shake ? "Tremor" : "Steady");
                         });

// Every frame of the sweep moves 12 pixels: keyframes follow the timestamps. Each row gives the
// timestamp of a frame and whether it must be a keyframe, with key_frame_sep 300.
TEST(SweepKeyframeTest, KeyframesFallWhereMotionAndTimeSay) {
    streamtest::SweepFeed feed(sim::makeSweep(streamtest::sweepSettings(90, false, 12), streamtest::shelfScene()));
    streamtest::ScratchDir dir;
    auto engine = startedEngine(streamtest::validConfig(), dir / "out");
    struct Step {
        int frame;
        int64_t timestamp;
        bool keyframe;
    };
    const Step steps[] = {
        {0, 1000, true},   // the first frame after start, whatever its motion
        {1, 1100, false},  //
        {2, 1300, false},  // exactly key_frame_sep after the last keyframe: not yet
        {3, 1301, true},   // one millisecond later
        {4, 1601, false},  // exactly key_frame_sep after 1301
        {4, 5000, false},  // the same picture again: no movement, however long after
        {5, 5001, true},   // moved again
        {6, 1301, false},  // a clock going back: the unsigned difference is huge, but the name is taken
    };
    streamtest::DebugLogging debug;
    platform::LogCapture log;
    FrameDataOutput output{};
    std::vector<std::string> paths;
    for (const Step& step : steps) {
        log.clear();
        FrameDataInput input = feed.input(step.frame, step.timestamp);
        EXPECT_EQ(engine->processFrame(&input, &output), 0);
        EXPECT_EQ(output.isKeyframe, step.keyframe) << "frame " << step.frame << " at " << step.timestamp;
        if (step.keyframe) paths.push_back(output.localPath);
        if (step.frame == 4 && step.timestamp == 5000) {
            EXPECT_TRUE(log.contains("No movement, skip this frame"));
        }
        if (step.frame == 6) {
            EXPECT_TRUE(log.contains("keyframe name already taken"));
        }
    }
    FrameOutput_Free(&output);
    const auto& stored = StitcherTestPeer::keyframes(*engine);
    ASSERT_EQ(stored.size(), paths.size());
    for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i].local_path, paths[i]);
    EXPECT_EQ(paths[1], (dir / "out") + "/keyframe_1301.jpg");
}

// A scene with one bright unit on a dark surround where the test detector finds it in frame 10 of an
// orientation 90 sweep: the frame's box 264..520 x 480..864 is exactly one anchor once letterboxed.
const cv::Rect kUnitAtFrame10(264, 480, 256, 384);

std::shared_ptr<const sim::Scene> sceneWithUnit(const sim::SweepSettings& settings) {
    const sim::Sweep plain = sim::makeSweep(settings, streamtest::shelfScene());
    const cv::Matx33d toScene = plain.truth.frames[10].homography;
    const auto sceneRect = [&](const cv::Rect& r) {
        const cv::Point2d a = sim::mapPoint(toScene, cv::Point2d(r.x - 0.5, r.y - 0.5));
        const cv::Point2d b = sim::mapPoint(toScene, cv::Point2d(r.x + r.width - 0.5, r.y + r.height - 0.5));
        return cv::Rect(cv::Point(cvRound(a.x), cvRound(a.y)), cv::Point(cvRound(b.x), cvRound(b.y)));
    };
    auto scene = std::make_shared<sim::Scene>(*streamtest::shelfScene());
    scene->image = scene->image.clone();
    const int margin = 64;
    const cv::Rect surround(kUnitAtFrame10.x - margin, kUnitAtFrame10.y - margin, kUnitAtFrame10.width + 2 * margin,
                            kUnitAtFrame10.height + 2 * margin);
    scene->image(sceneRect(surround)).setTo(cv::Scalar(0, 0, 0));
    scene->image(sceneRect(kUnitAtFrame10)).setTo(cv::Scalar(255, 255, 255));
    return scene;
}

// Boxes of frame 10's detector run are reported for frame 10 moved by frame 10's shift, and for each later
// frame moved by the sum of the shifts since: they follow the content (checked against the truth too).
TEST(SweepUnitTest, BoxesDriftWithTheContentBetweenDetectorRuns) {
    cvml::UnitDetector detector(streamtest::modelPath(streamtest::kDetectorModel).c_str());
    const sim::SweepSettings settings = streamtest::sweepSettings(90, false, 14);
    streamtest::SweepFeed feed(sim::makeSweep(settings, sceneWithUnit(settings)));

    // What the detector finds in frame 10 itself.
    FrameDataInput frame10 = feed.input(10);
    stitchsdk::Frame converted;
    ASSERT_EQ(stitchsdk::convertFrameDataInputToFrame(&frame10, converted), 0);
    std::vector<Object> detected;
    ASSERT_EQ(detector.infer(converted.image, detected, true), 0);
    bool found = false;
    for (const Object& object : detected) {
        found = found || (cv::Rect2f(kUnitAtFrame10) & object.rect).area() > 0.9 * kUnitAtFrame10.area();
    }
    ASSERT_TRUE(found) << "the unit is not where the test detector finds it";

    streamtest::ScratchDir dir;
    auto engine = startedEngine(streamtest::validConfig(), dir / "out");
    platform::LogCapture log;
    FrameDataOutput output{};
    std::vector<std::vector<float>> boxes(feed.frameCount());
    for (int i = 0; i < feed.frameCount(); ++i) {
        FrameDataInput input = feed.input(i);
        engine->processFrame(&input, &output);
        boxes[i].assign(output.boxData, output.boxData + 4 * output.numBoxes);
    }
    FrameOutput_Free(&output);
    const std::vector<cv::Point2f> shifts = loggedShifts(log);  // shifts[i - 1] belongs to frame i

    cv::Point2f moved;
    for (int i = 10; i < feed.frameCount(); ++i) {
        moved += shifts[i - 1];
        ASSERT_EQ(boxes[i].size(), 4 * detected.size()) << "frame " << i;
        for (size_t k = 0; k < detected.size(); ++k) {
            const cv::Rect2f& d = detected[k].rect;
            const float* box = &boxes[i][4 * k];
            EXPECT_NEAR(box[0], (d.x + moved.x) / 720.f, 1e-6) << "frame " << i;
            EXPECT_NEAR(box[1], (d.y + moved.y) / 1280.f, 1e-6) << "frame " << i;
            EXPECT_NEAR(box[2], d.width / 720.f, 1e-6) << "frame " << i;
            EXPECT_NEAR(box[3], d.height / 1280.f, 1e-6) << "frame " << i;
        }
        const cv::Point2d truth = feed.contentMotion(9, i);
        EXPECT_LE(cv::norm(cv::Point2d(moved) - truth), 0.05 * cv::norm(truth)) << "frame " << i;
    }
}

}  // namespace
