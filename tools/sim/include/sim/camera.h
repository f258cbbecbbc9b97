// Pinhole model of the upright frame, built like the capture engine's tracking camera.
#pragma once

#include <array>

#include <opencv2/core.hpp>

namespace sim {

// Focal length sqrt(width * height) and principal point (width / 2, height / 2): the capture
// engine's formula, so that its 240 x 320 tracking image is the upright frame scaled by
// 240 / width with the same normalised camera.
struct Camera {
    int width = 0;
    int height = 0;
    double focal = 0;
    double cx = 0;
    double cy = 0;

    static Camera forImage(int width, int height);
    cv::Size size() const { return {width, height}; }
    cv::Matx33d K() const;
    cv::Matx33d invK() const;
};

// Image of the point `p` under the homography `H` (division by the third component).
cv::Point2d mapPoint(const cv::Matx33d& H, const cv::Point2d& p);

// The four image corners (0,0), (w,0), (w,h), (0,h) mapped by `H`: top-left, top-right,
// bottom-right, bottom-left, as the capture engine lists an outline.
std::array<cv::Point2d, 4> mapCorners(const cv::Matx33d& H, cv::Size size);

}  // namespace sim
