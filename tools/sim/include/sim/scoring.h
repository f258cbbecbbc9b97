// How well a stitcher placed the frames of a sweep, measured against the ground truth.
#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/sweep.h"

namespace sim {

// Where a stitcher put one frame: the upright frame's corners (0,0), (w,0), (w,h), (0,h) in
// panorama pixels. Corners, not a homography, so that non-planar warps can be scored too.
struct FramePlacement {
    int frame = -1;  // index in the sweep
    std::array<cv::Point2d, 4> corners;
};

FramePlacement placementFromHomography(int frame, const cv::Matx33d& frameToPanorama, cv::Size frameSize);

struct PlacementScore {
    int framesIn = 0;      // frames the stitcher was given
    int framesPlaced = 0;  // frames it placed (with finite corners)
    double placedFraction = 0;
    bool fitted = false;          // false when nothing was placed or no mapping could be fitted
    cv::Matx33d panoramaToScene;  // least-squares fit over all placed corners
    double meanError = 0;         // corner error after the fit, scene pixels
    double maxError = 0;
    double meanErrorFraction = 0;  // the same as a fraction of a frame's width on the scene
    double maxErrorFraction = 0;
    double coverage = 0;  // fraction of the swept scene area inside the placed frames
};

// Fits the homography from panorama to scene that best maps the reported corners onto the true
// ones (least squares over every corner of every placed frame), then measures the corner errors.
// Throws std::invalid_argument for a frame index outside the sweep.
PlacementScore scorePlacements(const std::vector<FramePlacement>& placements, const SweepTruth& truth, int framesIn);

struct ImageScore {
    double meanAbsDiff = 0;    // mean absolute difference per channel, grey levels
    double coveredPixels = 0;  // scene pixels covered by the panorama
};

// Warps the panorama onto the scene by `panoramaToScene` and compares it with the scene where the
// panorama has content: `mask` (8-bit, non-zero where valid) or, when empty, non-black pixels.
ImageScore scorePanorama(const cv::Mat& panorama, const cv::Mat& mask, const cv::Matx33d& panoramaToScene,
                         const cv::Mat& scene);

}  // namespace sim
