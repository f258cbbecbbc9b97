// Sparse optical flow between consecutive intake frames, on their small grey flow images.
#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

namespace stitchsdk {

// ORB keypoints of a flow image (256 features, Harris score, no mask), by one detector created on first
// use and shared by the whole process.
void detectFlowKeypoints(const cv::Mat& flowImage, std::vector<cv::KeyPoint>& keypoints);

// Tracks `start` from `previous` into `next` (same size) by pyramidal Lucas-Kanade (window 25 x 25, two
// pyramid levels, 30 iterations or an update below 0.01, minimum eigenvalue 1e-4) and gives the mean
// displacement of the points tracked, in flow image pixels. False when no point was tracked.
bool meanFlow(const cv::Mat& previous, const std::vector<cv::KeyPoint>& start, const cv::Mat& next, cv::Point2f& mean);

}  // namespace stitchsdk
