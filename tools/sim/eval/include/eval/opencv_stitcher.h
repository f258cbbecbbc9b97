// The peer baseline: OpenCV's own stitcher, used as a developer would use it.
#pragma once

#include <opencv2/stitching.hpp>

#include "eval/engine.h"

namespace sim::eval {

// Takes one frame every `intervalMs` of the sweep (the first, then each frame at least that
// long after the last one taken, and the last frame when it is more than half an interval
// later), turns them upright to BGR, and calls cv::Stitcher with its defaults for `mode`.
// SCANS suits a flat shelf (affine model); PANORAMA assumes a camera turning on the spot.
class OpenCvStitcherEngine : public Engine {
public:
    explicit OpenCvStitcherEngine(cv::Stitcher::Mode mode, int intervalMs = 800);

    std::string name() const override;
    EngineOutput run(FrameFeed& feed) override;

    // The frames taken from a sweep of `timestamps`.
    static std::vector<int> chooseFrames(const std::vector<int64_t>& timestamps, int intervalMs);

private:
    cv::Stitcher::Mode mode_;
    int intervalMs_;
};

}  // namespace sim::eval
