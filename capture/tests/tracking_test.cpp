// The tracking loop on simulated previews: first frame, the hold before a shot, losing and finding
// the track, guidance codes, manual shots, recordMode and the status array.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "sim_feed.h"
#include "stitcher/stitcher.h"
#include "temp_dir.h"
#include "test_support.h"

using Retail::Frame;
using Retail::Stitcher;
using Retail::StitchError;

namespace {

constexpr double kDegree = 3.141592653589793 / 180;

// A view one and a half frame widths to the right: nothing in common with the start.
const sim::Pose kElsewhere = at(360);

class TrackingTest : public ::testing::Test {
protected:
    void startTask(bool freeMode, const Retail::StitchConfig& config = simPhoneConfig()) {
        ASSERT_EQ(stitcher.init(config), StitchError::Ok);
        stitcher.setClock(clock.clock());
        ASSERT_EQ(stitcher.start(dir.path(), freeMode), StitchError::Ok);
    }

    // Feeds frames [from, to) and returns their statuses.
    std::vector<StitchError> run(SweepFeeder& feeder, int from, int to) {
        std::vector<StitchError> statuses;
        for (int i = from; i < to; ++i) statuses.push_back(feeder.feed(i));
        return statuses;
    }

    // Holds still at the start for 500 ms: the first shot, committed.
    void firstShot(SweepFeeder& feeder, int frames) {
        for (int i = 0; i < frames; ++i) feeder.feed(i);
        ASSERT_TRUE(stitcher.mShotPending);
        ASSERT_EQ(stitchShot(stitcher), StitchError::Ok);
    }

    std::vector<float> status() { return stitcher.getTrackingStatus(); }

    TempDir dir;
    TestClock clock;
    Stitcher stitcher;
};

const std::vector<ScriptedFrame> kFirstHold = hold(sim::Pose{}, 0, 500, 100);  // 6 frames, the last at 500 ms

}  // namespace

// The first frame is tracked without matching and defines the plane: the sensor's pitch and roll,
// no yaw, no offset. Held still, frames become the first shot exactly when 500 ms have passed.
TEST_F(TrackingTest, FirstFrameAndTheHoldBeforeTheFirstShot) {
    for (const bool freeMode : {true, false}) {
        SCOPED_TRACE(freeMode ? "free" : "guided");
        startTask(freeMode);
        sim::Pose tilted;
        tilted.pitch = 0.02;
        tilted.roll = -0.01;
        const int64_t times[] = {0, 100, 200, 300, 400, 499, 500, 533};
        std::vector<ScriptedFrame> script;
        for (const int64_t ms : times) script.push_back({ms, tilted});
        SweepFeeder feeder(stitcher, clock, scriptedSweep(script));

        ASSERT_EQ(feeder.feed(0), StitchError::Ok);
        const Frame& first = *stitcher.mCurrentFrame;
        EXPECT_TRUE(first.tracked);
        EXPECT_EQ(first.pose.r[0], 0);
        EXPECT_NEAR(first.pose.r[1], 0.02, 1e-6);
        EXPECT_NEAR(first.pose.r[2], -0.01, 1e-6);
        EXPECT_EQ(first.pose.t[0], 0);
        EXPECT_EQ(first.pose.t[1], 0);
        EXPECT_EQ(first.pose.t[2], 0);
        EXPECT_EQ(status()[3], 0);

        for (int i = 1; i < 6; ++i) {
            ASSERT_EQ(feeder.feed(i), StitchError::Ok) << i;
            EXPECT_EQ(status()[2], 0) << i;
            EXPECT_FLOAT_EQ(status()[3], static_cast<float>(times[i] / 500.0)) << i;
        }
        EXPECT_FALSE(stitcher.mShotPending);

        ASSERT_EQ(feeder.feed(6), StitchError::Ok);
        EXPECT_EQ(status()[2], 1);
        EXPECT_EQ(status()[3], 1);
        EXPECT_TRUE(stitcher.mShotPending);
        EXPECT_EQ(stitcher.mImageNumber, 0);  // counted when it is stitched
        const Frame& shot = *stitcher.mImages[0];
        EXPECT_TRUE(shot.isKeyFrame);
        EXPECT_EQ(shot.frameId, 6);
        EXPECT_EQ(shot.keypoints, stitcher.mCurrentFrame->keypoints);
        const std::vector<uint8_t>& buffer = feeder.lastBuffer();
        ASSERT_EQ(stitcher.mKeyYuv.total(), buffer.size());
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), stitcher.mKeyYuv.data));

        // The hold starts again with the next frame.
        ASSERT_EQ(feeder.feed(7), StitchError::Ok);
        EXPECT_EQ(status()[2], 0);
        EXPECT_EQ(status()[3], 0);
    }
}

// Lengths and positions of the status array: 1 value when the frame is not tracked, 27 without a
// direction, 29 with one. Free mode shows an unrotated outline around the frame centre projected on
// the line of travel; guided mode the frame's outline and its guide outline.
TEST_F(TrackingTest, StatusArrayLayout) {
    for (const bool freeMode : {true, false}) {
        SCOPED_TRACE(freeMode ? "free" : "guided");
        startTask(freeMode);
        const std::vector<ScriptedFrame> script =
            kFirstHold + std::vector<ScriptedFrame>{{600, at(6, 3)}, {633, at(12, 3)}, {666, sim::Pose{}}};
        SweepFeeder feeder(stitcher, clock, scriptedSweep(script));

        const auto expectHead = [&](const std::vector<float>& s, const Frame& f) {
            EXPECT_EQ(s[0], 1);
            EXPECT_EQ(s[1], static_cast<float>(f.status));
            EXPECT_EQ(s[2], f.isKeyFrame ? 1 : 0);
            EXPECT_EQ(s[3], static_cast<float>(f.progress));
            EXPECT_EQ((std::vector<float>(s.begin() + 4, s.begin() + 7)), (std::vector<float>{240, 320, 10}));
        };
        const auto points = [](const std::vector<float>& s, size_t from, size_t n) {
            std::vector<cv::Point> p;
            for (size_t i = 0; i < n; ++i) p.emplace_back(int(s[from + 2 * i]), int(s[from + 2 * i + 1]));
            return p;
        };
        const auto outlineAround = [](cv::Point c) {
            const cv::Point d = c - cv::Point(120, 160);
            return std::vector<cv::Point>{cv::Point(0, 0) + d, cv::Point(240, 0) + d, cv::Point(240, 320) + d,
                                          cv::Point(0, 320) + d};
        };

        // Without a direction (before the first shot): 27 values.
        feeder.feed(0);
        std::vector<float> s = status();
        const Frame& f = *stitcher.mCurrentFrame;
        ASSERT_EQ(s.size(), 27u);
        expectHead(s, f);
        EXPECT_EQ(points(s, 7, 1)[0], f.center);
        if (freeMode) {
            EXPECT_EQ(points(s, 9, 4), outlineAround(f.center));
            EXPECT_EQ(points(s, 17, 4), outlineAround(f.center));
        } else {
            EXPECT_EQ(points(s, 9, 4), f.corners);
            EXPECT_EQ(points(s, 17, 4), f.guideCorners);
        }
        EXPECT_EQ(points(s, 25, 1)[0], stitcher.mPathPlanner->currentCenter());

        for (int i = 1; i < 6; ++i) feeder.feed(i);
        ASSERT_EQ(stitchShot(stitcher), StitchError::Ok);

        // Moving right after the shot: 29 values, the target last.
        for (const int i : {6, 7}) {
            ASSERT_EQ(feeder.feed(i), StitchError::Ok) << i;
            s = status();
            ASSERT_EQ(s.size(), 29u);
            ASSERT_EQ(f.direction, Retail::PathPlanner::kRight);
            expectHead(s, f);
            const cv::Point target = stitcher.mPathPlanner->targetCenter();
            const cv::Point c = freeMode ? cv::Point(f.center.x, target.y) : f.center;
            EXPECT_EQ(points(s, 7, 1)[0], c);
            if (freeMode) {
                EXPECT_NE(f.center.y, target.y);  // the frame is 3 px below the line of travel
                EXPECT_EQ(points(s, 9, 4), outlineAround(c));
                EXPECT_EQ(points(s, 17, 4), outlineAround(c));
            } else {
                EXPECT_EQ(points(s, 9, 4), f.corners);
                EXPECT_EQ(points(s, 17, 4), f.guideCorners);
            }
            EXPECT_EQ(points(s, 25, 1)[0], stitcher.mPathPlanner->currentCenter());
            EXPECT_EQ(points(s, 27, 1)[0], target);
        }

        // Not tracked: 1 value. A black preview has no features.
        std::vector<uint8_t> black(480 * 640 * 3 / 2, 0);
        EXPECT_EQ(stitcher.track(black.data()), StitchError::TooFewFeatures);
        EXPECT_EQ(status(), std::vector<float>{0});
    }
}

// After a shot, a frame that cannot be tracked gives 102; once the track has been lost for more
// than 3000 ms, 202, and tracking continues from the last shot.
TEST_F(TrackingTest, LosingTheTrackAfterAShot) {
    startTask(true);
    const std::vector<ScriptedFrame> script =
        kFirstHold + std::vector<ScriptedFrame>{{600, at(5)},       {700, kElsewhere},  {1000, kElsewhere},
                                                {3699, kElsewhere}, {3701, kElsewhere}, {3800, kElsewhere},
                                                {3900, at(8)},      {3933, at(10)}};
    SweepFeeder feeder(stitcher, clock, scriptedSweep(script));
    firstShot(feeder, 6);
    ASSERT_EQ(feeder.feed(6), StitchError::Ok);  // from the shot
    ASSERT_TRUE(stitcher.mLastFrame->tracked);

    // Lost at 700 ms: 2999 ms later still 102, 3001 ms later 202.
    EXPECT_EQ(run(feeder, 7, 10), (std::vector<StitchError>{StitchError::TooFewMatches, StitchError::TooFewMatches,
                                                            StitchError::TooFewMatches}));
    EXPECT_TRUE(stitcher.mLastFrame->tracked);  // still the last good frame
    EXPECT_EQ(feeder.feed(10), StitchError::ReturnToLastLocation);
    EXPECT_FALSE(stitcher.mLastFrame->tracked);
    EXPECT_EQ(status(), std::vector<float>{0});
    EXPECT_EQ(feeder.feed(11), StitchError::TooFewMatches);  // now from the last shot

    // Back at the shot: found again from the shot itself.
    EXPECT_EQ(feeder.feed(12), StitchError::Ok);
    EXPECT_TRUE(stitcher.mCurrentFrame->tracked);
    EXPECT_NEAR(stitcher.mCurrentFrame->center.x - stitcher.mImages[0]->center.x, 8, 2);
    EXPECT_EQ(feeder.feed(13), StitchError::Ok);
}

// Before the first shot a frame that cannot be tracked starts everything over: the next good
// frame is a first frame again, wherever it is.
TEST_F(TrackingTest, LosingTheTrackBeforeTheFirstShotStartsOver) {
    startTask(true);
    SweepFeeder feeder(stitcher, clock,
                       scriptedSweep({{0, sim::Pose{}}, {100, at(4)}, {200, kElsewhere}, {300, at(30)}}));
    EXPECT_EQ(run(feeder, 0, 3),
              (std::vector<StitchError>{StitchError::Ok, StitchError::Ok, StitchError::TooFewMatches}));
    EXPECT_FALSE(stitcher.mLastFrame->tracked);
    EXPECT_EQ(feeder.feed(3), StitchError::Ok);
    const Frame& f = *stitcher.mCurrentFrame;
    EXPECT_EQ(f.pose.t[0], 0);  // a first frame: the plane starts here
    EXPECT_EQ(f.center, cv::Point(120, 160));
    EXPECT_EQ(status()[3], 0);  // and so does the hold
}

// A frame held beyond 45 degrees is refused before any image work; a full store refuses frames.
TEST_F(TrackingTest, RefusedBeforeTracking) {
    startTask(true, simPhoneConfig(2));
    sim::Pose steep;
    steep.pitch = 50 * kDegree;
    SweepFeeder feeder(stitcher, clock, scriptedSweep({{0, steep}, {33, sim::Pose{}}}));
    EXPECT_EQ(feeder.feed(0), StitchError::InvalidOrientation);
    EXPECT_TRUE(stitcher.mCurrentFrame->keypoints.empty());
    EXPECT_EQ(status(), std::vector<float>{0});

    stitcher.mImageNumber = 2;
    EXPECT_EQ(feeder.feed(1), StitchError::ExceedMaxImageNumber);
    EXPECT_TRUE(stitcher.mCurrentFrame->keypoints.empty());
    EXPECT_EQ(status(), std::vector<float>{0});
}

// While the hold runs, consecutive frames must overlap by 0.95: a jump answers 106 and the hold
// starts again. A failed frame in between makes the next one non-consecutive: the hold restarts.
TEST_F(TrackingTest, HoldingStill) {
    startTask(true);
    const std::vector<ScriptedFrame> script =
        hold(sim::Pose{}, 0, 300, 100) + hold(at(16), 400, 900, 100) +  // a jump of 16 px at 400 ms
        hold(at(0), 1000, 1600, 100) +                                  // and back at 1000 ms
        std::vector<ScriptedFrame>{{1700, at(20)}, {1733, at(40)}, {1766, at(60)},
                                   {1800, at(80)}, {1833, at(80)}, {1866, kElsewhere}} +
        hold(at(80), 1900, 2400, 100);
    SweepFeeder feeder(stitcher, clock, scriptedSweep(script));
    EXPECT_EQ(run(feeder, 0, 4), std::vector<StitchError>(4, StitchError::Ok));
    EXPECT_EQ(feeder.feed(4), StitchError::DoNotMove);
    EXPECT_EQ(status()[3], -1);
    // The hold restarts at 500 ms: at 900 ms it has lasted 400 ms.
    EXPECT_EQ(run(feeder, 5, 10), std::vector<StitchError>(5, StitchError::Ok));
    EXPECT_EQ(status()[2], 0);
    EXPECT_FLOAT_EQ(status()[3], 0.8f);
    EXPECT_EQ(feeder.feed(10), StitchError::DoNotMove);
    // From 1100 ms: the shot at 1600 ms.
    EXPECT_EQ(run(feeder, 11, 16), std::vector<StitchError>(5, StitchError::Ok));
    EXPECT_EQ(status()[2], 0);
    EXPECT_EQ(feeder.feed(16), StitchError::Ok);
    EXPECT_EQ(status()[2], 1);
    EXPECT_EQ(stitcher.mImages[0]->frameId, 16);
    ASSERT_EQ(stitchShot(stitcher), StitchError::Ok);

    // To the next target, where the hold starts at 1800 ms; a lost frame at 1866 ms breaks it.
    EXPECT_EQ(run(feeder, 17, 22), std::vector<StitchError>(5, StitchError::Ok));
    EXPECT_FLOAT_EQ(status()[3], 33 / 500.0f);
    EXPECT_EQ(feeder.feed(22), StitchError::TooFewMatches);
    // From 1900 ms the hold starts again: the previous tracked frame is not the one before.
    EXPECT_EQ(run(feeder, 23, 28), std::vector<StitchError>(5, StitchError::Ok));
    EXPECT_EQ(status()[2], 0);
    EXPECT_FLOAT_EQ(status()[3], 0.8f);
    EXPECT_EQ(feeder.feed(28), StitchError::Ok);
    EXPECT_EQ(status()[2], 1);
}

// Free mode counts only progress along the line of travel: a view 15 px below the line is shot
// when its x is at the target's.
TEST_F(TrackingTest, FreeModeShootsOnTheLineOfTravel) {
    startTask(true);
    const std::vector<ScriptedFrame> script =
        kFirstHold + std::vector<ScriptedFrame>{{600, at(20, 5)}, {633, at(40, 10)}, {666, at(60, 15)}} +
        hold(at(80, 15), 700, 1200, 100);
    SweepFeeder feeder(stitcher, clock, scriptedSweep(script));
    firstShot(feeder, 6);
    EXPECT_EQ(run(feeder, 6, 15), std::vector<StitchError>(9, StitchError::Ok));
    const Frame& f = *stitcher.mCurrentFrame;
    const cv::Point target = stitcher.mPathPlanner->targetCenter();
    EXPECT_EQ(f.direction, Retail::PathPlanner::kRight);
    EXPECT_GT(cv::norm(f.center - target), 10);
    EXPECT_LT(std::abs(f.center.x - target.x), 10);
    EXPECT_EQ(status()[2], 1);
    EXPECT_EQ(status()[8], target.y);  // the centre shown on the line
}

// A manual shot request is applied by the next tracked frame, once: free mode then wants the next
// shot where the phone is.
TEST_F(TrackingTest, ShootManuallyIsAppliedOnce) {
    startTask(true);
    const std::vector<ScriptedFrame> script =
        kFirstHold +
        std::vector<ScriptedFrame>{{600, at(15)}, {633, at(30)}, {666, at(45)}, {700, at(50)}, {733, at(54)}};
    SweepFeeder feeder(stitcher, clock, scriptedSweep(script));
    firstShot(feeder, 6);
    const cv::Point origin = stitcher.mPathPlanner->currentCenter();
    feeder.feed(6);
    feeder.feed(7);
    EXPECT_EQ(stitcher.mPathPlanner->targetCenter(), origin + cv::Point(80, 0));

    stitcher.shootManually();
    stitcher.shootManually();  // twice before a frame: still one request
    feeder.feed(8);
    const int distance = stitcher.mCurrentFrame->center.x - origin.x;
    EXPECT_NEAR(distance, 45, 2);
    EXPECT_EQ(stitcher.mPathPlanner->targetCenter(), origin + cv::Point(distance, 0));
    feeder.feed(9);
    feeder.feed(10);
    EXPECT_EQ(stitcher.mPathPlanner->targetCenter(), origin + cv::Point(distance, 0));
    EXPECT_FALSE(stitcher.mShootRequested);
}

// recordMode saves the tracking image of frames 0, 30, ..., 270, tracks nothing (101) and refuses
// frames from the 300th on; sensor readings are logged.
TEST_F(TrackingTest, RecordMode) {
    Retail::StitchConfig config = simPhoneConfig();
    config.recordMode = true;
    startTask(true, config);
    SweepFeeder feeder(stitcher, clock, scriptedSweep({{0, sim::Pose{}}}));
    const sim::FrameBuffer preview = feeder.render(0);
    const sim::SensorReading reading = sim::sensorReadingFor({0.1, 0.2, 0.3});
    feeder.sendSensor(reading);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(stitcher.track(preview.data.data()), StitchError::TooFewFeatures) << i;
    EXPECT_EQ(stitcher.track(preview.data.data()), StitchError::ExceedMaxImageNumber);
    EXPECT_EQ(stitcher.track(preview.data.data()), StitchError::ExceedMaxImageNumber);

    int saved = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().extension() != ".jpg") continue;
        ++saved;
        const std::string stem = entry.path().stem().string();
        EXPECT_EQ(stem.find_first_not_of("0123456789"), std::string::npos) << stem;
        const cv::Mat image = cv::imread(entry.path().string(), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(image.size(), cv::Size(240, 320));
        EXPECT_EQ(image.channels(), 1);
    }
    EXPECT_EQ(saved, 10);

    stitcher.stop();
    const std::string log = readFile(dir.path() + "/Stitcher.log.txt");
    EXPECT_NE(log.find("] GRAVITY_SENSOR_VALUE = "), std::string::npos);
    // "<tick count> v0 ... v8", each value with six decimals.
    std::string values;
    for (int i = 0; i < 9; ++i) values += cv::format(" %.6f", reading.rotation[size_t(i)]);
    EXPECT_NE(log.find("] GYROSCOPE_SENSOR_VALUE = "), std::string::npos);
    EXPECT_NE(log.find(values + "\n"), std::string::npos) << values;
}

// Guided mode checks the corridor, then the orientation, then the distance.
TEST_F(TrackingTest, GuidedCorridorAndOrientation) {
    startTask(false);
    // Up off the row and back; rolled counter-clockwise and back; turned left while moving right
    // (the view's centre moves 5 px right per frame, inside the corridor).
    std::vector<ScriptedFrame> script = kFirstHold;
    int64_t ms = 600;
    for (const int dy : {-8, -16, -24, -16, -8, 0}) script.push_back({ms += 33, at(0, dy)});
    for (const int roll : {1, 2, 3, 4, 5, 4, 3, 2, 1, 0}) {
        sim::Pose p;
        p.roll = roll * kDegree;
        script.push_back({ms += 33, p});
    }
    for (int k = 1; k <= 5; ++k) {
        sim::Pose p = at(5 * k);
        p.yaw = k * kDegree;
        p.x += std::tan(p.yaw);
        script.push_back({ms += 33, p});
    }
    SweepFeeder feeder(stitcher, clock, scriptedSweep(script));
    firstShot(feeder, 6);

    const auto Ok = StitchError::Ok, Off = StitchError::OffTheLine;
    EXPECT_EQ(run(feeder, 6, 12), (std::vector<StitchError>{Ok, Off, Off, Off, Ok, Ok}));
    const auto Cw = StitchError::TurnClockwise;
    EXPECT_EQ(run(feeder, 12, 22), (std::vector<StitchError>{Ok, Ok, Ok, Cw, Cw, Cw, Ok, Ok, Ok, Ok}));
    const std::vector<StitchError> turned = run(feeder, 22, 27);
    EXPECT_EQ(turned.front(), Ok);
    EXPECT_EQ(turned.back(), StitchError::TurnRight);
}

// Free mode refuses a view whose placement on the panorama would not be a plausible outline.
TEST_F(TrackingTest, FreeModeRefusesAnImplausiblePlacement) {
    startTask(true);
    SweepFeeder feeder(stitcher, clock, scriptedSweep(kFirstHold + std::vector<ScriptedFrame>{{600, at(5)}}));
    firstShot(feeder, 6);
    stitcher.mImages[0]->homographyOfPano = (cv::Mat_<double>(3, 3) << -1, 0, 240, 0, 1, 0, 0, 0, 1);  // mirrored
    EXPECT_EQ(feeder.feed(6), StitchError::InvalidOrientation);
    EXPECT_TRUE(stitcher.mCurrentFrame->tracked);
}

// A pose the optimiser cannot make plausible (a runaway distance, a singular reference) fails the
// frame instead of reaching outlines, overlaps or the planner.
TEST_F(TrackingTest, ImplausiblePoseFailsTheFrame) {
    for (const double distance : {0.55, 1.0}) {
        SCOPED_TRACE(distance);
        startTask(true);
        SweepFeeder feeder(stitcher, clock, scriptedSweep({{0, sim::Pose{}}, {33, sim::Pose{}}}));
        ASSERT_EQ(feeder.feed(0), StitchError::Ok);
        Frame& last = *stitcher.mLastFrame;
        last.pose.t[2] = distance;
        last.update(last.pose, *stitcher.mCamera, stitcher.mPlanePose, nullptr);
        EXPECT_EQ(feeder.feed(1), StitchError::TooFewMatches);
        EXPECT_FALSE(stitcher.mCurrentFrame->tracked);
        EXPECT_EQ(status(), std::vector<float>{0});
        for (const double v : stitcher.mCurrentFrame->pose.mData) EXPECT_TRUE(std::isfinite(v));
    }
}

// Calls outside a running task are refused.
TEST_F(TrackingTest, OnlyWhileATaskRuns) {
    std::vector<uint8_t> preview(480 * 640 * 3 / 2, 0);
    EXPECT_EQ(stitcher.track(preview.data()), StitchError::SdkNotInitialized);
    ASSERT_EQ(stitcher.init(simPhoneConfig()), StitchError::Ok);
    EXPECT_EQ(stitcher.track(preview.data()), StitchError::SdkNotInitialized);
    EXPECT_TRUE(stitcher.getTrackingStatus().empty());
    ASSERT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);
    EXPECT_EQ(stitcher.track(preview.data()), StitchError::TooFewFeatures);
    stitcher.stop();
    EXPECT_EQ(stitcher.track(preview.data()), StitchError::SdkNotInitialized);
}
