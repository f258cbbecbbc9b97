// The transform between two consecutive keyframes: an affine model or a homography, whichever fits the
// matched points better by a fixed rule.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace stitchsdk {

enum class PairModel { None, Affine, Homography };

// The rule between the two candidates, given the mean reprojection error of each over all points
// (+infinity for a candidate that could not be estimated): the affine model when its error is below 0.95
// times the homography's and above 15 pixels (an affine model that fits within 15 pixels never replaces a
// homography); the affine model also when only it was found; else the homography, or nothing. The first
// case is logged (debug).
PairModel choosePairModel(double affine_error, double homography_error, bool affine_found, bool homography_found);

// Estimates the 3 x 3 (double) transform mapping `src` points onto `dst` points (equal lengths) into `H`,
// with its inlier mask (one byte per point, 1 for an inlier) in `mask`: a RANSAC affine model (threshold
// 5, 2000 iterations, confidence 0.95, 10 refinement iterations) and a MAGSAC homography (threshold 5,
// 2000 iterations, confidence 0.99), chosen by choosePairModel. `H` is empty with 3 points or fewer, or
// when neither candidate was found. OpenCV's exceptions propagate.
void estimatePairTransform(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, cv::Mat& H,
                           cv::Mat& mask);

}  // namespace stitchsdk
