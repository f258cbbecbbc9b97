// How much of what a video showed its panorama holds, estimated without ground truth, and why a panorama
// that holds too little fell short. A real video has no truth to score against, so both sides are measured
// in frames: the view's own motion between consecutive frames gives the area the sweep showed, the
// keyframes' outlines where the stitcher placed them give the area the panorama holds.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace streamdrive {

// Follows the view through a video: each frame's shift from the one before it, by phase correlation of
// small grey copies (160 columns), so that it costs a fraction of a millisecond per frame.
class MotionTrack {
public:
    // The next frame (8-bit BGR or grey, any size: every frame is reduced to the first one's small size).
    void add(const cv::Mat& frame);

    int frames() const { return int(positions_.size()); }
    cv::Size frameSize() const { return frameSize_; }
    // Where each frame lies relative to the first, in the frames' pixels.
    const std::vector<cv::Point2d>& positions() const { return positions_; }
    // The median of the shifts between consecutive frames, in the frames' pixels; 0 for fewer than two frames.
    double medianStep() const;
    // How far the view got from where the first frame had it, in the frames' pixels.
    double farthest() const;
    // The area the frames cover together, each placed at its position, in frames (1 for a still view).
    double sweptFrames() const;

private:
    cv::Size frameSize_;
    cv::Size small_;
    double scale_ = 1;  // the frames' pixels per small pixel
    cv::Mat previous_, window_;
    std::vector<cv::Point2d> positions_;
    std::vector<double> steps_;
};

// The area the union of `outlines` covers, in units of their mean area: how many frames' worth of the scene
// a panorama holds when the outlines are its keyframes'. 0 without outlines.
double outlinesFrames(const std::vector<std::vector<cv::Point2d>>& outlines);

// The panorama's share of the sweep.
struct Coverage {
    double panoramaFrames = 0;  // outlinesFrames of the keyframes in the panorama
    double sweptFrames = 0;     // MotionTrack::sweptFrames of every frame read
    double fraction() const;    // panoramaFrames / sweptFrames, at most 1
};

// What the streaming stitcher made of a video, for the verdict.
struct StreamOutcome {
    int framesRead = 0;
    int keyframesKept = 0;     // frames intake kept
    int keyframesJoined = 0;   // images in the panorama; 0 without a panorama
    double medianStep = 0;     // MotionTrack::medianStep
    double farthest = 0;       // MotionTrack::farthest
    Coverage coverage;
    std::vector<int> errors;   // what the error callback reported
};

// A frame becomes a keyframe only once the view has moved this many pixels since the last keyframe (the
// streaming stitcher's intake rule): a view that never gets this far from the first frame keeps one keyframe.
constexpr double kKeyframeMotion = 10;
// A panorama that holds less of the sweep than this is reported as falling short. A panorama never holds all of
// it: the frames after the last keyframe (up to the least time between keyframes) are left out.
constexpr double kEnoughCoverage = 2.0 / 3;

// Why the panorama holds only a small part of what the video showed, for a person; empty when it holds
// enough: at least two keyframes joined (unless the video had a single frame) and kEnoughCoverage of the
// sweep.
std::string shortfall(const StreamOutcome& outcome);

}  // namespace streamdrive
