#pragma once

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pano/testing/test_data.h"

// A real shelf photo (cereal boxes, print and text), in grey.
inline constexpr const char* kShelfPhoto = "shelves/m1.png";

// The view `size` of `photo` through `motion` from the top-left corner `origin`: pixel x of the
// result shows photo point origin + motion * x.
inline cv::Mat viewOf(const cv::Mat& photo, cv::Point2d origin, const cv::Matx33d& motion, cv::Size size) {
    const cv::Matx33d shift(1, 0, origin.x, 0, 1, origin.y, 0, 0, 1);
    cv::Mat view;
    cv::warpPerspective(photo, view, cv::Mat(shift * motion), size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    return view;
}
