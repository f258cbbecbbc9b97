// Two consecutive keyframes under matching and what matching found.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "stitch/frame.h"

namespace stitchsdk {

// The frames belong to the keyframe store, which never moves them while pairs exist.
struct FramePair {
    FramePair() = default;
    FramePair(Frame* src, Frame* dst) : src_frame(src), dst_frame(dst) {}

    Frame* src_frame = nullptr;  // the newer keyframe
    Frame* dst_frame = nullptr;  // the older keyframe
    // Identity (double) until matching; then the float matrix mapping src_frame points to dst_frame.
    cv::Mat homography = cv::Mat::eye(3, 3, CV_64F);
    std::vector<cv::Point2f> src_points;
    std::vector<cv::Point2f> dst_points;  // same length as src_points
    int direction = 0;                    // 1 when the x translation is positive, else 2, once matched
    bool valid = false;                   // a homography was accepted
    int num_matches = 0;
    int num_inliers = 0;
};

}  // namespace stitchsdk
