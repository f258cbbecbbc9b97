// Where the phone goes during a sweep: the legs over the shelf and the per-frame poses.
#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/camera.h"
#include "sim/pose.h"

namespace sim {

enum class PathKind {
    Straight,  // one row, left to right
    Snake,     // right along row 0, down, left along row 1, down, right along row 2, ...
};

struct Pause {
    double at = 0.5;       // where along the path, as a fraction of its length
    double seconds = 1.0;  // how long the phone is held there
};

// A gradual turn of the camera: the yaw grows linearly by `degrees` over `seconds` from `start`
// seconds into the sweep, and stays turned afterwards.
struct YawRamp {
    double start = 0;
    double seconds = 0;
    double degrees = 0;
};

struct PathSettings {
    PathKind kind = PathKind::Straight;
    int rows = 1;             // rows of a snake; a straight sweep has one
    double rowOverlap = 0.3;  // overlap of neighbouring rows, fraction of the frame height
    double margin = 0.03;     // kept free along the scene's borders, fraction of its height
    double fps = 30;
    double speed = 0.5;      // frame widths per second
    double speedChange = 0;  // the speed varies by up to this fraction, changing every 0.5-1.5 frame widths
    double shake = 0;        // hand tremor; 1 is a typical hand (about 0.35 degrees, 0.3 % of the distance)
    std::vector<Pause> pauses;
    // Stop and go: the phone is held still for stopSeconds at every 1/stopsPerFrameWidth of a frame
    // width along each row, the row's start and end included, as an operator waits for each shot
    // (3 is the capture engine's grid step). Each row is then shortened to a whole number of stops.
    // 0: no stops.
    int stopsPerFrameWidth = 0;
    double stopSeconds = 0.8;
    YawRamp yawRamp;
    double tiltYaw = 0;  // constant tilt added to every pose, degrees
    double tiltPitch = 0;
    double tiltRoll = 0;
    int maxFrames = 0;  // 0 means the whole path
};

// A straight move of the camera centre, in pose units, sweeping shelf row `row` (-1 between rows).
struct Leg {
    cv::Point2d from;
    cv::Point2d to;
    int row = 0;
};

// How a sweep lies on the scene: the zero pose looks at `origin` (scene pixels at the principal
// point) and a frame pixel covers `scale` scene pixels at the shooting distance.
struct SweepLayout {
    double scale = 1;
    cv::Point2d origin;
    double frameWidthOnScene = 0;  // scene pixels covered by a frame's width at the shooting distance
    std::vector<Leg> legs;

    // Reference-camera pixels (the zero pose) -> scene pixels.
    cv::Matx33d planeToScene(const Camera& camera) const;
};

// Fits the path's rows into the scene: the rows, with their overlap, fill the scene's height
// inside the margins; each row runs from the left to the right margin (with stops, to the last
// stop before it). Throws std::invalid_argument when the settings are out of range.
SweepLayout layoutSweep(cv::Size scene, const Camera& camera, const PathSettings& settings);

// Distance between two stops in pose units; 0 without stops.
double stopSpacing(const Camera& camera, const PathSettings& settings);

struct PathSample {
    double time = 0;  // seconds
    Pose pose;
    int row = 0;    // -1 while moving between rows
    int hold = -1;  // the pause or stop (numbered in path order) the phone is held at, -1 while moving
};

// Hand tremor: per degree of freedom, three sinusoids of random frequency (0.3-4 Hz) and phase. Strength 1 is
// a typical hand: about 0.35 degrees of yaw and pitch, 0.5 of roll, 0.3 % of the distance across and 0.6 % along
// the line of sight.
class Tremor {
public:
    Tremor(double strength, cv::RNG& rng);
    // Offsets of yaw, pitch, roll (radians), x, y, z (pose units) at `t` seconds.
    std::array<double, 6> at(double t) const;

private:
    struct Wave {
        double amplitude, frequency, phase;
    };
    std::array<std::array<Wave, 3>, 6> waves_{};
};

// One sample per frame at the settings' frame rate, following the legs with the speed changes,
// pauses, stops, tremor, tilt and yaw ramp of the settings. `frameWidth` is in pose units.
std::vector<PathSample> samplePath(const PathSettings& settings, const std::vector<Leg>& legs, double frameWidth,
                                   unsigned seed);

}  // namespace sim
