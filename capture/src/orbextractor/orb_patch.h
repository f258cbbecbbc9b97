#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace Retail {

// Half side of the 31 x 31 patch that orients and describes a keypoint.
constexpr int kHalfPatchSize = 15;

// Orientation of the patch around pt, in degrees: the direction of its intensity centroid over the
// circle whose row v (-15 ... 15) spans columns -umax[|v|] ... umax[|v|].
float patchAngle(const cv::Mat& image, cv::Point2f pt, const std::vector<int>& umax);

// Rotated BRIEF of one keypoint on a blurred level image into desc (32 bytes): the 512 points of
// pattern turned by the keypoint's angle, bit b of byte i set when point 16i + 2b is darker than
// point 16i + 2b + 1.
void describeKeyPoint(const cv::Mat& image, const cv::KeyPoint& kpt, const cv::Point* pattern, uchar* desc);

}  // namespace Retail
