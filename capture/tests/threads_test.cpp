// The entry points that may come from other threads than the tracking one: sensor readings,
// manual shot requests and the status array, against tracking and the SDK's life cycle.
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

#include "sensor/sensor.h"
#include "sim/sensor.h"
#include "sim_feed.h"
#include "stitcher/stitcher.h"
#include "temp_dir.h"
#include "test_support.h"

using Retail::Stitcher;
using Retail::StitchError;

namespace {

// OpenCV's parallel loops (the engine paints and converts in them) run on TBB's workers, whose
// hand-overs ThreadSanitizer cannot see (TBB is not instrumented): in this suite they run on the
// calling thread, so that every thread the sanitizer watches is one the test made.
class OpenCvLoopsOnTheCallingThread : public ::testing::Environment {
public:
    void SetUp() override { cv::setNumThreads(0); }
};
::testing::Environment* const kOpenCvLoops = ::testing::AddGlobalTestEnvironment(new OpenCvLoopsOnTheCallingThread);

// Previews of a short scripted sweep, rendered once.
struct Previews {
    explicit Previews(const std::vector<ScriptedFrame>& script) : sweep(scriptedSweep(script)) {
        const sim::FrameRenderer renderer(sweep);
        for (int i = 0; i < renderer.frameCount(); ++i) buffers.push_back(renderer.render(i).data);
    }
    sim::Sweep sweep;
    std::vector<std::vector<uint8_t>> buffers;
};

}  // namespace

// A reader never sees the angles of two readings mixed.
TEST(SensorThreadsTest, ReadingsAreNeverTorn) {
    const Retail::StitchConfig config = phoneTrackingConfig();
    Retail::Sensor sensor(&config);
    const sim::SensorReading a = sim::sensorReadingFor({0.1, 0.2, 0.3});
    const sim::SensorReading b = sim::sensorReadingFor({-0.3, -0.1, 0.25});
    double angles[2][3];
    for (int k = 0; k < 2; ++k) {
        sensor.update((k == 0 ? a : b).rotation.data());
        sensor.get(angles[k]);
    }
    std::atomic<bool> done(false);
    std::thread writer([&] {
        for (int i = 0; i < 100000; ++i) sensor.update((i % 2 ? b : a).rotation.data());
        done = true;
    });
    int torn = 0;
    for (int reads = 0; !done || reads < 1000; ++reads) {
        double r[3];
        sensor.get(r);
        const bool isA = std::equal(r, r + 3, angles[0]), isB = std::equal(r, r + 3, angles[1]);
        torn += !isA && !isB;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

// Readings at sensor rate and status polls from other threads while frames are tracked.
TEST(StitcherThreadsTest, SensorAndStatusWhileTracking) {
    const Previews previews(hold(sim::Pose{}, 0, 0) + std::vector<ScriptedFrame>{{0, at(4)}, {0, at(8)}});
    TempDir dir;
    Stitcher stitcher;
    ASSERT_EQ(stitcher.init(simPhoneConfig()), StitchError::Ok);
    ASSERT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);

    std::atomic<bool> done(false);
    std::thread sensor([&] {
        const sim::SensorReading reading = sim::sensorReadingFor({0.01, 0.02, -0.01});
        while (!done) stitcher.updateSensor(reading.rotation.data());
    });
    std::thread ui([&] {
        while (!done) {
            const std::vector<float> s = stitcher.getTrackingStatus();
            EXPECT_TRUE(s.empty() || s.size() == 1 || s.size() == 27 || s.size() == 29);
        }
    });
    int tracked = 0;
    for (int i = 0; i < 60; ++i) {
        const std::vector<uint8_t>& preview = previews.buffers[size_t(i % 3 == 2 ? 1 : i % 3)];
        tracked += stitcher.track(preview.data()) != StitchError::TooFewMatches;
    }
    done = true;
    sensor.join();
    ui.join();
    EXPECT_EQ(tracked, 60);
    EXPECT_NEAR(stitcher.mCurrentFrame->sensorPose.r[1], 0.02, 1e-6);
}

// A manual shot requested from another thread while frames are tracked changes the planned
// target exactly once.
TEST(StitcherThreadsTest, ShootManuallyFromAnotherThreadIsAppliedOnce) {
    // The first shot held at the start, then back and forth between 16 and 64 px to the right, where
    // the request is in range.
    std::vector<ScriptedFrame> script = hold(sim::Pose{}, 0, 500, 100);
    for (int px = 16; px <= 64; px += 4) script.push_back({0, at(px)});
    for (int px = 60; px >= 20; px -= 4) script.push_back({0, at(px)});
    const Previews previews(script);

    TempDir dir;
    TestClock clock;
    Stitcher stitcher;
    ASSERT_EQ(stitcher.init(simPhoneConfig()), StitchError::Ok);
    stitcher.setClock(clock.clock());
    ASSERT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);
    for (int i = 0; i < 6; ++i) {
        clock.set(100.0 * i);
        stitcher.track(previews.buffers[size_t(i)].data());
    }
    ASSERT_TRUE(stitcher.mShotPending);
    ASSERT_EQ(stitchShot(stitcher), StitchError::Ok);
    const cv::Point origin = stitcher.mPathPlanner->currentCenter();

    std::atomic<int> framesFed(0);
    std::atomic<bool> pressed(false);
    std::thread operatorButton([&] {
        while (framesFed < 4) std::this_thread::yield();
        stitcher.shootManually();
        pressed = true;
    });
    std::vector<cv::Point> targets;
    for (size_t i = 6; i < previews.buffers.size(); ++i) {
        clock.advance(1);  // never held for long enough to shoot
        ASSERT_EQ(stitcher.track(previews.buffers[i].data()), StitchError::Ok) << i;
        targets.push_back(stitcher.mPathPlanner->targetCenter());
        // The button is pressed while the sweep goes on, however late the other thread runs.
        if (++framesFed == 12)
            while (!pressed) std::this_thread::yield();
    }
    operatorButton.join();
    const std::set<cv::Point, bool (*)(const cv::Point&, const cv::Point&)> distinct(
        targets.begin(), targets.end(),
        [](const cv::Point& a, const cv::Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    EXPECT_EQ(targets.front(), origin + cv::Point(80, 0));
    ASSERT_EQ(distinct.size(), 2u);
    EXPECT_GE(targets.back().x - origin.x, 14);
    EXPECT_LE(targets.back().x - origin.x, 66);
}

// Readings arriving while the SDK is initialised and freed again are taken or dropped, never used
// on a tracker that is gone; recordMode logs them while a task runs.
TEST(StitcherThreadsTest, SensorDuringInitAndFree) {
    TempDir dir;
    Stitcher stitcher;
    std::atomic<bool> done(false);
    std::thread sensor([&] {
        const sim::SensorReading reading = sim::sensorReadingFor({0.01, 0.02, -0.01});
        while (!done) stitcher.updateSensor(reading.rotation.data());
    });
    Retail::StitchConfig config = simPhoneConfig(2);
    for (int i = 0; i < 40; ++i) {
        config.recordMode = i % 2 == 0;
        ASSERT_EQ(stitcher.init(config), StitchError::Ok);
        ASSERT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);
        stitcher.stop();
        stitcher.free();
    }
    done = true;
    sensor.join();
}
