// Simulated sweeps fed to the capture engine as an application would: per frame the sensor reading,
// then the NV21 preview, with the engine's timers driven by the frame timestamps.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/renderer.h"
#include "sim/sweep.h"
#include "stitcher/stitcher.h"
#include "test_support.h"

// A clock the test sets: milliseconds of the sweep being fed.
class TestClock {
public:
    Retail::Clock clock() const {
        const std::shared_ptr<double> now = mNow;
        return [now] { return *now; };
    }
    void set(double ms) { *mNow = ms; }
    void advance(double ms) { *mNow += ms; }
    double now() const { return *mNow; }

private:
    std::shared_ptr<double> mNow = std::make_shared<double>(0);
};

// The built-in shelf at a reduced size, rendered once per size and program.
inline std::shared_ptr<const sim::Scene> testShelf(int width, int height) {
    static std::vector<std::shared_ptr<const sim::Scene>> scenes;
    for (const auto& scene : scenes)
        if (scene->image.cols == width && scene->image.rows == height) return scene;
    scenes.push_back(std::make_shared<const sim::Scene>(sim::renderShelfScene({1, width, height, 4})));
    return scenes.back();
}

// 640 x 480 landscape NV21 previews (480 x 640 upright: the tracking image at half size) over a
// 2400 x 1200 shelf with a steady hand, mild noise and exposure drift, at half a frame width per
// second.
inline sim::SweepSettings testSweepSettings() {
    sim::SweepSettings s;
    s.bufferSize = {640, 480};
    s.path.shake = 1;
    s.render.noise = 2;
    s.render.exposureDrift = 0.05;
    return s;
}

// Stop and go at every grid step (a third of a frame width), rows one grid step apart, 0.8 s per
// stop: an operator waiting at every planned position for the automatic shot.
inline sim::SweepSettings stopAndGo(sim::PathKind kind, int rows) {
    sim::SweepSettings s = testSweepSettings();
    s.path.kind = kind;
    s.path.rows = rows;
    s.path.rowOverlap = 0.75;
    s.path.stopsPerFrameWidth = 3;
    s.path.stopSeconds = 0.8;
    return s;
}

// The phone of these sweeps: previewWidth 480 rows of previewHeight 640 luma pixels.
inline Retail::StitchConfig simPhoneConfig(int maxImageNum = 40) {
    return phoneConfig(480, 640, maxImageNum);
}

// The engine's pose units per tracking pixel: 1 / focal of the 240 x 320 tracking camera.
constexpr double kPoseUnitsPerPixel = 1 / 277.1281292110204;

// A sweep whose frames are the given poses at the given times (ms), over the test shelf.
struct ScriptedFrame {
    int64_t ms;
    sim::Pose pose;
};

// The pose that shows the scene `dx`, `dy` tracking pixels right of and below the zero pose.
inline sim::Pose at(double dx, double dy = 0) {
    sim::Pose p;
    p.x = dx * kPoseUnitsPerPixel;
    p.y = dy * kPoseUnitsPerPixel;
    return p;
}

// Frames at `pose` from `from` to `to` ms, every `step` ms.
inline std::vector<ScriptedFrame> hold(const sim::Pose& pose, int64_t from, int64_t to, int64_t step = 33) {
    std::vector<ScriptedFrame> frames;
    for (int64_t ms = from; ms <= to; ms += step) frames.push_back({ms, pose});
    return frames;
}

inline std::vector<ScriptedFrame> operator+(std::vector<ScriptedFrame> a, const std::vector<ScriptedFrame>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline sim::Sweep scriptedSweep(const std::vector<ScriptedFrame>& script,
                                std::shared_ptr<const sim::Scene> scene = testShelf(2400, 1200),
                                cv::Size bufferSize = {640, 480}) {
    sim::SweepSettings settings = testSweepSettings();
    settings.bufferSize = bufferSize;
    settings.path.maxFrames = 1;
    sim::Sweep sweep = sim::makeSweep(settings, std::move(scene));
    sim::SweepTruth& truth = sweep.truth;
    truth.frames.clear();
    for (const ScriptedFrame& s : script) {
        sim::FrameTruth f;
        f.index = static_cast<int>(truth.frames.size());
        f.timestampMs = s.ms;
        f.pose = s.pose;
        f.homography = truth.planeToScene * sim::poseHomography(s.pose, truth.camera);
        f.sensor = sim::sensorReadingFor(s.pose);
        truth.frames.push_back(f);
    }
    return sweep;
}

// Feeds the frames of one sweep to a running engine, setting the engine's clock (given to it with
// Stitcher::setClock) to each frame's timestamp.
class SweepFeeder {
public:
    SweepFeeder(Retail::Stitcher& stitcher, TestClock& clock, const sim::Sweep& sweep)
        : mStitcher(stitcher), mClock(clock), mRenderer(sweep) {}

    int frameCount() const { return mRenderer.frameCount(); }
    const sim::FrameTruth& truth(int i) const { return mRenderer.sweep().truth.frames[size_t(i)]; }
    const sim::SweepTruth& truth() const { return mRenderer.sweep().truth; }
    sim::FrameBuffer render(int i) const { return mRenderer.render(i); }

    // The sensor reading of frame i (rotation matrix or gravity, as the engine's device has), then
    // the preview at the frame's timestamp.
    Retail::StitchError feed(int i) {
        const sim::FrameTruth& f = truth(i);
        mClock.set(static_cast<double>(f.timestampMs));
        sendSensor(f.sensor);
        mBuffer = mRenderer.render(i);
        return mStitcher.track(mBuffer.data.data());
    }

    void sendSensor(const sim::SensorReading& reading) {
        mStitcher.updateSensor(mStitcher.mConfig.hasGyroscope ? reading.rotation.data() : reading.gravity.data());
    }

    // The buffer of the frame fed last.
    const std::vector<uint8_t>& lastBuffer() const { return mBuffer.data; }

    // Frame i's centre in tracking pixels of the sweep's zero pose (the upright frame scaled to
    // 240 x 320): where it looks on the shelf.
    cv::Point2d trueCenter(int i) const {
        const sim::Camera& camera = truth().camera;
        const double s = 240.0 / camera.width;
        return s * sim::mapPoint(sim::poseHomography(truth(i).pose, camera), {camera.cx, camera.cy});
    }

private:
    Retail::Stitcher& mStitcher;
    TestClock& mClock;
    sim::FrameRenderer mRenderer;
    sim::FrameBuffer mBuffer;
};

// The application's two panorama bitmaps (RGBA, packed rows), sized for the engine's panorama.
struct PanoBitmaps {
    explicit PanoBitmaps(const Retail::Stitcher& s)
        : pano(size_t(4) * size_t(s.mConfig.panoWidth) * size_t(s.mConfig.panoHeight)), roi(pano.size()) {}
    std::vector<uint8_t> pano;
    std::vector<uint8_t> roi;
};

// Stitches the shot that tracking reported, as the application does when position 2 of the status
// array is 1.
inline Retail::StitchError stitchShot(Retail::Stitcher& s) {
    PanoBitmaps bitmaps(s);
    return s.stitch(bitmaps.pano.data(), bitmaps.roi.data());
}
