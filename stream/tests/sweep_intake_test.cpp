// Frame intake over simulated sweeps of 1280 x 720 NV21 frames, checked against the simulator's ground
// truth: the reported motion in both orientations, the move direction, where keyframes fall, and unit
// boxes carried along with the content between detector runs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "models/unit_detector.h"
#include "platform/log_capture.h"
#include "sim/scoring.h"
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
// timestamp of a frame and whether it must be a keyframe, with key_frame_sep 300; the motion that counts
// is the view's since the last keyframe.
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
        {4, 5000, true},   // the same picture again, but 12 pixels on from the last keyframe
        {4, 9000, false},  // and again: no movement since the last keyframe, however long after
        {5, 9001, true},   // moved again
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
        if (step.frame == 4 && step.timestamp == 9000) {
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

// What intake made of a sweep: the frames it kept as keyframes, and the shift of every frame after the first.
struct IntakeRun {
    std::vector<int> keyframes;
    std::vector<cv::Point2f> shifts;  // shifts[i - 1] belongs to frame i
};

// Feeds every frame of the sweep to an engine taking keyframes (key_frame_sep 300) with no stitch thread
// behind it: only intake's decisions count here.
IntakeRun runIntake(streamtest::SweepFeed& feed, const std::string& outputDir) {
    nlohmann::json config = streamtest::validConfig();
    config["max_num_keyframes"] = 1000;
    const std::string text = config.dump();
    Stitcher engine(text.data(), text.size(), outputDir.c_str(), onReset, onResult, onError);
    StitcherTestPeer::takeKeyframesWithoutThread(engine);
    platform::LogCapture log;
    FrameDataOutput output{};
    IntakeRun run;
    for (int i = 0; i < feed.frameCount(); ++i) {
        FrameDataInput input = feed.input(i);
        EXPECT_EQ(engine.processFrame(&input, &output), 0) << "frame " << i;
        if (output.isKeyframe) run.keyframes.push_back(i);
    }
    FrameOutput_Free(&output);
    run.shifts = loggedShifts(log);
    EXPECT_EQ(run.shifts.size(), size_t(feed.frameCount() - 1));
    return run;
}

// The frame the frame-to-frame rule took after keyframe `from`, on the same shifts: the first that moved at
// least 10 pixels since the previous frame, more than 300 ms after the keyframe; -1 for none.
int frameToFrameNext(const IntakeRun& run, const streamtest::SweepFeed& feed, int from) {
    const auto& frames = feed.sweep().truth.frames;
    for (int i = from + 1; i < feed.frameCount(); ++i) {
        const cv::Point2f shift = run.shifts[size_t(i - 1)];
        if (std::hypot(shift.x, shift.y) >= 10.f && frames[i].timestampMs - frames[from].timestampMs > 300) return i;
    }
    return -1;
}

// The keyframes of the frame-to-frame rule on the same shifts.
std::vector<int> frameToFrameKeyframes(const IntakeRun& run, const streamtest::SweepFeed& feed) {
    std::vector<int> keyframes{0};
    for (int next = frameToFrameNext(run, feed, 0); next >= 0; next = frameToFrameNext(run, feed, next)) {
        keyframes.push_back(next);
    }
    return keyframes;
}

// The keyframes of time alone: the first frame more than 300 ms after the last keyframe.
std::vector<int> timeKeyframes(const streamtest::SweepFeed& feed) {
    std::vector<int> keyframes{0};
    const auto& frames = feed.sweep().truth.frames;
    for (int i = 1; i < feed.frameCount(); ++i) {
        if (frames[i].timestampMs - frames[keyframes.back()].timestampMs > 300) keyframes.push_back(i);
    }
    return keyframes;
}

// The share of the area the sweep's frames saw that the keyframes cover, from the truth.
double keyframeCoverage(const std::vector<int>& keyframes, const streamtest::SweepFeed& feed) {
    const sim::SweepTruth& truth = feed.sweep().truth;
    std::vector<sim::FramePlacement> placements;
    for (int k : keyframes) {
        placements.push_back(sim::placementFromHomography(k, truth.frames[k].homography, truth.camera.size()));
    }
    return sim::scorePlacements(placements, truth, feed.frameCount()).coverage;
}

// A pan at half a frame width per second, 12 displayed pixels a frame. Past key_frame_sep the view has
// always moved far more than 10 pixels since the last keyframe, so the first frame more than 300 ms after
// it is the next keyframe. A steady pan moves at least 10 pixels every frame, and the frame-to-frame rule
// took exactly the same frames. With a hand's tremor a frame's own shift sometimes falls below 10 pixels:
// where that frame was the one due, the frame-to-frame rule passed over it for the next that moved 10
// pixels by itself, and its later keyframes followed from that one.
TEST(SweepKeyframeTest, ANormalPanKeepsItsKeyframes) {
    for (const bool shake : {false, true}) {
        SCOPED_TRACE(shake ? "tremor" : "steady");
        streamtest::SweepFeed feed(
            sim::makeSweep(streamtest::sweepSettings(90, shake, 90), streamtest::shelfScene()));
        streamtest::ScratchDir dir;
        const IntakeRun run = runIntake(feed, dir / "out");
        EXPECT_EQ(run.keyframes, timeKeyframes(feed));
        if (!shake) {
            EXPECT_EQ(run.keyframes, frameToFrameKeyframes(run, feed));
        }
        for (size_t k = 1; k < run.keyframes.size(); ++k) {
            const int frame = run.keyframes[k];
            if (frameToFrameNext(run, feed, run.keyframes[k - 1]) == frame) continue;
            const cv::Point2f shift = run.shifts[size_t(frame - 1)];
            EXPECT_LT(std::hypot(shift.x, shift.y), 10.f) << "frame " << frame << " moved 10 pixels by itself";
        }
        EXPECT_GE(keyframeCoverage(run.keyframes, feed), 0.9);
    }
}

struct SlowPanCase {
    cv::Size buffer;
    int orientation;
    double pixelsPerFrame;  // displayed
};

class SlowPanTest : public ::testing::TestWithParam<SlowPanCase> {};

// A careful operator's pan over small frames, 3 to 4 displayed pixels a frame: no frame moves 10 pixels,
// yet keyframes follow the sweep at the pace key_frame_sep allows (every tenth frame at 30 fps), each at
// least 10 pixels on from the last, and cover every part of the sweep.
TEST_P(SlowPanTest, KeyframesCoverTheSweep) {
    const SlowPanCase c = GetParam();
    sim::SweepSettings settings = streamtest::sweepSettings(c.orientation, false, 120);
    settings.bufferSize = c.buffer;
    const int displayedWidth = c.orientation == 90 ? c.buffer.height : c.buffer.width;
    settings.path.speed = c.pixelsPerFrame * settings.path.fps / displayedWidth;
    streamtest::SweepFeed feed(sim::makeSweep(settings, streamtest::shelfScene()));
    streamtest::ScratchDir dir;
    const IntakeRun run = runIntake(feed, dir / "out");
    for (const cv::Point2f& shift : run.shifts) ASSERT_LT(std::hypot(shift.x, shift.y), 5.f);
    EXPECT_EQ(frameToFrameKeyframes(run, feed), std::vector<int>{0}) << "the frame-to-frame rule keeps one";
    EXPECT_GE(run.keyframes.size(), 11u);
    for (size_t k = 1; k < run.keyframes.size(); ++k) {
        const cv::Point2d moved = feed.contentMotion(run.keyframes[k - 1], run.keyframes[k]);
        EXPECT_GE(cv::norm(moved), 9.5) << "keyframe " << run.keyframes[k];
        EXPECT_LE(run.keyframes[k] - run.keyframes[k - 1], 12) << "keyframe " << run.keyframes[k];
    }
    EXPECT_GE(keyframeCoverage(run.keyframes, feed), 0.95);
}

INSTANTIATE_TEST_SUITE_P(SmallFrames, SlowPanTest,
                         ::testing::Values(SlowPanCase{{480, 360}, 90, 3.0}, SlowPanCase{{640, 480}, 0, 4.0},
                                           SlowPanCase{{1280, 720}, 90, 3.5}),
                         [](const auto& info) {
                             return std::to_string(info.param.buffer.width) + "x" +
                                    std::to_string(info.param.buffer.height) + "Orientation" +
                                    std::to_string(info.param.orientation);
                         });

// A phone held still for six seconds: the view sways with the hand's tremor, and the shifts add up to
// where the view is, not to a growing total. A hand that sways the view by less than 10 pixels (here by
// at most 7) never makes a keyframe, however long it holds, though its frames' shifts add up to far more
// than 10 pixels in length. (The simulator's typical sweeping hand sways 1280 x 720 frames by up to 26
// pixels: that is motion, and makes keyframes.)
TEST(SweepKeyframeTest, APhoneHeldStillAddsNoKeyframe) {
    struct Case {
        cv::Size buffer;
        double shake;
    };
    for (const Case& c : {Case{{1280, 720}, 0.25}, Case{{640, 480}, 0.5}}) {
        SCOPED_TRACE(c.buffer);
        sim::SweepSettings settings = streamtest::sweepSettings(90, true, 180);
        settings.bufferSize = c.buffer;
        settings.path.shake = c.shake;
        settings.path.pauses = {{0.0, 10.0}};
        settings.render.noise = 2;
        streamtest::SweepFeed feed(sim::makeSweep(settings, streamtest::shelfScene()));
        streamtest::ScratchDir dir;
        const IntakeRun run = runIntake(feed, dir / "out");
        EXPECT_EQ(run.keyframes, std::vector<int>{0});
        double travelled = 0;
        for (const cv::Point2f& shift : run.shifts) travelled += std::hypot(shift.x, shift.y);
        EXPECT_GT(travelled, 100.0);
    }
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
