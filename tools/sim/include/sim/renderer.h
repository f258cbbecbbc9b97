// Renders the frames of a sweep from its scene.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "sim/frame_format.h"
#include "sim/sweep.h"

namespace sim {

// Each frame is the scene warped by the frame's homography (bilinear), taken from a pyramid
// level so that the warp never shrinks the picture by more than 2, then smeared along its streak (motion
// blur), blurred, scaled by the exposure gain and given noise (a window, placed at random per frame, of one
// Gaussian field). A frame depends only on the sweep and its truth, so frames can be rendered in any order and
// on several threads.
class FrameRenderer {
public:
    explicit FrameRenderer(Sweep sweep);

    const Sweep& sweep() const { return sweep_; }
    int frameCount() const { return int(sweep_.truth.frames.size()); }

    cv::Mat renderUpright(int index) const;  // 8-bit BGR, upright
    FrameBuffer render(int index) const;     // in the sweep's format and orientation

    // A frame that is not among the sweep's own: one whose pose was decided while the sweep ran (its truth
    // made by makeFrameTruth for this sweep). The pyramid holds the levels the sweep's own frames need.
    cv::Mat renderUpright(const FrameTruth& frame) const;
    FrameBuffer render(const FrameTruth& frame) const;

private:
    Sweep sweep_;
    std::vector<cv::Mat> pyramid_;
    cv::Mat noise_;  // 16-bit signed noise field, larger than a frame
};

}  // namespace sim
