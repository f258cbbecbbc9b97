// The peer baseline: OpenCV's own stitcher, used as a developer would use it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <opencv2/stitching.hpp>

#include "eval/engine.h"

namespace sim::eval {

// Which frames of a sweep the stitcher is given, in order.
using FrameChooser = std::function<std::vector<int>(FrameFeed& feed)>;

// Turns the chosen frames upright to BGR and calls cv::Stitcher with its defaults for `mode`. SCANS suits a
// flat shelf (affine model); PANORAMA assumes a camera turning on the spot. Its finish time is the whole
// stitch call: OpenCV does all its work once it has every frame.
class OpenCvStitcherEngine : public Engine {
public:
    // One frame every `intervalMs` of the sweep (the first, then each frame at least that long after the
    // last one taken, and the last frame when it is more than half an interval later).
    explicit OpenCvStitcherEngine(cv::Stitcher::Mode mode, int intervalMs = 800);
    // The frames `chooser` picks; the engine is named "opencv-scans-<suffix>" or "opencv-panorama-<suffix>".
    OpenCvStitcherEngine(cv::Stitcher::Mode mode, std::string suffix, FrameChooser chooser);

    std::string name() const override;
    EngineOutput run(FrameFeed& feed) override;

    // The frames taken from a sweep of `timestamps`.
    static std::vector<int> chooseFrames(const std::vector<int64_t>& timestamps, int intervalMs);

private:
    cv::Stitcher::Mode mode_;
    std::string suffix_;
    FrameChooser chooser_;
};

}  // namespace sim::eval
