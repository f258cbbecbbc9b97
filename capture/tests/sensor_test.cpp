// Motion sensors, the tilt limits of tracking, the anti-shake timer and the stopwatch under them.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "frame/frame.h"
#include "sensor/anti_shake_timer.h"
#include "sensor/sensor.h"
#include "sensor/tracker.h"
#include "sim/sensor.h"
#include "sim_feed.h"
#include "test_support.h"
#include "utils/stopwatch.h"

using Retail::AntiShakeTimer;
using Retail::Frame;
using Retail::Sensor;
using Retail::StitchConfig;
using Retail::StitchError;
using Retail::Stopwatch;
using Retail::Tracker;

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

StitchConfig sensorConfig(bool hasGyroscope) {
    StitchConfig config = phoneTrackingConfig();
    config.hasGyroscope = hasGyroscope;
    return config;
}

// What a frame gets from the tracker after one reading.
struct Reading {
    StitchError status;
    double yaw, pitch, roll;
};

Reading readThrough(const StitchConfig& config, const std::vector<const float*>& readings) {
    Tracker tracker(&config);
    for (const float* r : readings) tracker.updateSensor(r);
    Frame frame(&config, false);
    const StitchError status = tracker.update(&frame);
    return {status, frame.sensorPose.r[0], frame.sensorPose.r[1], frame.sensorPose.r[2]};
}

class SensorDecodeTest : public ::testing::TestWithParam<sim::Pose> {};

}  // namespace

// Android's readings for a pose (as the simulator makes them) give back the pose's angles in both
// forms; the gravity form has no yaw.
TEST_P(SensorDecodeTest, BothFormsGiveThePosesAngles) {
    const sim::Pose pose = GetParam();
    const sim::SensorReading reading = sim::sensorReadingFor(pose);
    const bool tooSteep = std::abs(pose.pitch) > deg(45) || std::abs(pose.roll) > deg(45);
    const StitchError expected = tooSteep ? StitchError::InvalidOrientation : StitchError::Ok;

    const StitchConfig rotationConfig = sensorConfig(true);
    const Reading rotation = readThrough(rotationConfig, {reading.rotation.data()});
    EXPECT_EQ(rotation.status, expected);
    EXPECT_NEAR(rotation.yaw, pose.yaw, 2e-6);
    EXPECT_NEAR(rotation.pitch, pose.pitch, 2e-6);
    EXPECT_NEAR(rotation.roll, pose.roll, 2e-6);

    const StitchConfig gravityConfig = sensorConfig(false);
    const Reading gravity = readThrough(gravityConfig, {reading.gravity.data()});
    EXPECT_EQ(gravity.status, expected);
    EXPECT_EQ(gravity.yaw, 0);
    EXPECT_NEAR(gravity.pitch, pose.pitch, 2e-6);
    EXPECT_NEAR(gravity.roll, pose.roll, 2e-6);
}

INSTANTIATE_TEST_SUITE_P(Poses, SensorDecodeTest,
                         ::testing::Values(sim::Pose{}, sim::Pose{0.3, 0, 0}, sim::Pose{-0.3, 0, 0},
                                           sim::Pose{0, 0.4, 0}, sim::Pose{0, -0.4, 0}, sim::Pose{0, 0, 0.5},
                                           sim::Pose{0, 0, -0.5}, sim::Pose{0.2, -0.3, 0.4}, sim::Pose{2.5, 0.1, -0.2},
                                           sim::Pose{-3.0, -0.2, 0.1}, sim::Pose{0.1, 0.9, 0.3}));

TEST(SensorTest, GravityHeldUprightAndOnItsSide) {
    const StitchConfig config = sensorConfig(false);
    const float upright[3] = {0, 9.81f, 0};
    const Reading level = readThrough(config, {upright});
    EXPECT_EQ(level.status, StitchError::Ok);
    EXPECT_EQ(level.pitch, 0);
    EXPECT_EQ(level.roll, 0);

    // Phone turned a quarter counter-clockwise: gravity along device x.
    const float side[3] = {9.81f, 0, 0};
    const Reading turned = readThrough(config, {side});
    EXPECT_EQ(turned.status, StitchError::InvalidOrientation);
    EXPECT_NEAR(turned.roll, CV_PI / 2, 1e-12);

    const float g = 9.81f;
    const float fiveDegrees[3] = {static_cast<float>(g * std::sin(deg(5))), static_cast<float>(g * std::cos(deg(5))),
                                  0};
    EXPECT_NEAR(readThrough(config, {fiveDegrees}).roll, deg(5), 1e-7);
}

// Before any reading the angles are zero and frames pass.
TEST(SensorTest, NoReadingYetMeansLevel) {
    const StitchConfig config = sensorConfig(true);
    const Reading none = readThrough(config, {});
    EXPECT_EQ(none.status, StitchError::Ok);
    EXPECT_EQ(none.yaw, 0);
    EXPECT_EQ(none.pitch, 0);
    EXPECT_EQ(none.roll, 0);
}

// Readings that cannot give angles leave the previous ones; a unit value rounded above 1 gives a
// finite angle. No reading ever hands a frame a NaN angle with status 0.
TEST(SensorTest, DegenerateReadingsNeverGiveNaNAngles) {
    const sim::SensorReading tilted = sim::sensorReadingFor({0.1, 0.2, -0.3});
    const float zero[9] = {};
    const float nan[9] = {kNaNf, kNaNf, kNaNf, kNaNf, kNaNf, kNaNf, kNaNf, kNaNf, kNaNf};
    const float inf[9] = {INFINITY, 0, 0, 0, 1, 0, 0, 0, 1};
    const float tiny[3] = {1e-4f, 2e-4f, 0};
    const float huge[3] = {3e38f, 3e38f, 0};
    // v8 = -sin(pitch) a rounding step beyond -1: the phone looks straight up.
    const float roundedUp[9] = {1, 0, 0, 0, 0, -1, 0, 1, -1.0000001f};

    const StitchConfig gravityConfig = sensorConfig(false);
    for (const float* bad : {zero, nan, inf, tiny, huge}) {
        const Reading r = readThrough(gravityConfig, {tilted.gravity.data(), bad});
        EXPECT_EQ(r.status, StitchError::Ok);
        EXPECT_NEAR(r.pitch, 0.2, 1e-6);
        EXPECT_NEAR(r.roll, -0.3, 1e-6);
    }
    const StitchConfig rotationConfig = sensorConfig(true);
    for (const float* bad : {nan, inf}) {
        const Reading r = readThrough(rotationConfig, {tilted.rotation.data(), bad});
        EXPECT_EQ(r.status, StitchError::Ok);
        EXPECT_NEAR(r.yaw, 0.1, 1e-6);
        EXPECT_NEAR(r.pitch, 0.2, 1e-6);
    }
    const Reading up = readThrough(rotationConfig, {roundedUp});
    EXPECT_TRUE(std::isfinite(up.pitch));
    EXPECT_NEAR(up.pitch, CV_PI / 2, 1e-6);
    EXPECT_EQ(up.status, StitchError::InvalidOrientation);
    // An all-zero matrix decodes to zeros (atan2(0, 0) = 0): finite.
    const Reading zeros = readThrough(rotationConfig, {zero});
    EXPECT_EQ(zeros.status, StitchError::Ok);
    EXPECT_EQ(zeros.pitch, 0);
}

// |pitch| and |roll| up to maxPitch / maxRoll pass; a key frame keeps the pose it was shot with.
TEST(TrackerTest, TiltLimitsAndKeyFrames) {
    const StitchConfig config = sensorConfig(false);
    Tracker tracker(&config);
    struct Case {
        double pitch, roll;
        StitchError expected;
    } cases[] = {{44.99, 0, StitchError::Ok},
                 {-44.99, 0, StitchError::Ok},
                 {0, 44.99, StitchError::Ok},
                 {0, -44.99, StitchError::Ok},
                 {45.01, 0, StitchError::InvalidOrientation},
                 {-45.01, 0, StitchError::InvalidOrientation},
                 {0, 45.01, StitchError::InvalidOrientation},
                 {0, -45.01, StitchError::InvalidOrientation},
                 {30, -30, StitchError::Ok}};
    Frame frame(&config, false);
    for (const Case& c : cases) {
        tracker.updateSensor(sim::sensorReadingFor({0, deg(c.pitch), deg(c.roll)}).gravity.data());
        EXPECT_EQ(tracker.update(&frame), c.expected) << c.pitch << ", " << c.roll;
    }

    frame.isKeyFrame = true;
    frame.sensorPose.r[1] = 0.25;
    tracker.updateSensor(sim::sensorReadingFor({0, deg(80), 0}).gravity.data());
    EXPECT_EQ(tracker.update(&frame), StitchError::Ok);
    EXPECT_EQ(frame.sensorPose.r[1], 0.25);

    // A new task keeps the last reading.
    tracker.reset();
    frame.isKeyFrame = false;
    EXPECT_EQ(tracker.update(&frame), StitchError::InvalidOrientation);
    EXPECT_NEAR(frame.sensorPose.r[1], deg(80), 1e-6);
}

TEST(StopwatchTest, AccumulatesCompletedIntervalsLikeATickMeter) {
    TestClock clock;
    Stopwatch watch(clock.clock());
    watch.stop();  // without a start: nothing
    clock.advance(100);
    EXPECT_EQ(watch.getTimeMilli(), 0);
    watch.start();
    clock.advance(30);
    EXPECT_EQ(watch.getTimeMilli(), 0);  // the running interval is not counted yet
    watch.stop();
    watch.stop();
    EXPECT_EQ(watch.getTimeMilli(), 30);
    clock.advance(1000);
    watch.start();
    clock.advance(20);
    watch.start();  // restarts the interval: the 20 ms are dropped
    clock.advance(5);
    watch.stop();
    EXPECT_EQ(watch.getTimeMilli(), 35);
    watch.reset();
    EXPECT_EQ(watch.getTimeMilli(), 0);

    // The wall clock moves forwards.
    Stopwatch wall;
    wall.start();
    wall.stop();
    EXPECT_GE(wall.getTimeMilli(), 0);
}

TEST(AntiShakeTimerTest, ProgressOfTheHold) {
    StitchConfig config = phoneTrackingConfig();
    TestClock clock;
    AntiShakeTimer timer(&config, clock.clock());
    EXPECT_FALSE(timer.started());
    EXPECT_EQ(timer.progress(), -1);

    timer.start();
    EXPECT_TRUE(timer.started());
    EXPECT_EQ(timer.progress(), 0);
    clock.advance(250);
    EXPECT_EQ(timer.progress(), 0.5);
    timer.start();  // running: not restarted
    clock.advance(250);
    EXPECT_EQ(timer.progress(), 1.0);
    clock.advance(100);
    EXPECT_EQ(timer.progress(), 1.2);

    timer.reset();
    EXPECT_FALSE(timer.started());
    EXPECT_EQ(timer.progress(), -1);
    timer.start();
    clock.advance(250);
    EXPECT_EQ(timer.progress(), 0.5);

    // A hold time of 0 is met at once.
    config.antiShakeTime = 0;
    EXPECT_EQ(timer.progress(), 1);
}
