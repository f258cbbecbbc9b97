// A simulated sweep: the scene, the camera, the path and the ground truth of every frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/camera.h"
#include "sim/frame_format.h"
#include "sim/path.h"
#include "sim/pose.h"
#include "sim/scene.h"
#include "sim/sensor.h"

namespace sim {

// How frames are spoilt on their way out of the camera.
struct RenderSettings {
    double noise = 0;          // standard deviation of Gaussian pixel noise, grey levels
    double blur = 0;           // standard deviation of a Gaussian blur, pixels
    double exposureDrift = 0;  // the gain swings by up to this fraction, with a period of 4 s
    // Motion blur: the exposure time as a fraction of the frame interval. Each frame is smeared along
    // its own image motion (FrameTruth::streak), the exposure centred on the frame's timestamp. 0: sharp.
    double motionBlur = 0;
    // The exposure swings by up to this many stops (EV) either way, with a period of 8 s, on top of the drift.
    double exposureEv = 0;
};

struct SweepSettings {
    cv::Size bufferSize{1280, 960};  // of the buffers the camera delivers, in their own orientation
    FrameFormat format = FrameFormat::NV21;
    int orientation = 90;  // 90: landscape sensor buffers of a phone held in portrait
    PathSettings path;
    RenderSettings render;
    unsigned seed = 1;  // tremor, speed changes, noise and exposure
};

// Everything known about one frame. `homography` maps upright frame pixels to scene pixels.
struct FrameTruth {
    int index = 0;
    int64_t timestampMs = 0;
    Pose pose;
    int row = 0;    // shelf row the frame sweeps, -1 between rows
    int hold = -1;  // the pause or stop (numbered in path order) the phone is held at, -1 while moving
    cv::Matx33d homography;
    SensorReading sensor;
    double gain = 1;  // exposure gain applied to the frame
    // How far the scene moves across the upright frame during its exposure, in upright pixels (the motion of
    // the frame's centre since the previous frame, times RenderSettings::motionBlur; none for the first frame).
    cv::Point2d streak;
};

// The geometry of a sweep, as the writer stores it and the reader gives it back.
struct SweepTruth {
    cv::Size sceneSize;
    Camera camera;             // of the upright frame
    cv::Matx33d planeToScene;  // pixels of the zero pose -> scene pixels
    double frameWidthOnScene = 0;
    std::vector<FrameTruth> frames;
};

struct Sweep {
    SweepSettings settings;
    std::shared_ptr<const Scene> scene;
    SweepTruth truth;
};

// Lays the path over the scene and computes every frame's pose, homography and sensor reading.
// Throws std::invalid_argument for settings that cannot give a sweep.
Sweep makeSweep(const SweepSettings& settings, std::shared_ptr<const Scene> scene);

// The truth of a frame taken at `sample` in `sweep` (its settings, camera and layout), numbered `index`;
// `previous` is the frame before it (null for the first), whose pose gives the motion blur. Sweeps whose
// poses are decided while they run (a simulated operator reacting to a stitcher) add their frames with it.
FrameTruth makeFrameTruth(const Sweep& sweep, int index, const PathSample& sample, const FrameTruth* previous);

}  // namespace sim
