// Duplicate keypoint removal as the greedy pairwise sweep states it, the reference the grid version is
// checked and timed against: keep keypoint i unless an earlier kept keypoint marked it; after keeping
// i, mark every later unmarked keypoint closer than the radius. Quadratic in the number of keypoints.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace streamtest {

inline void removeDuplicatesPairwise(std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors, float radius) {
    std::vector<bool> marked(keypoints.size(), false);
    std::vector<cv::KeyPoint> kept;
    cv::Mat keptDescriptors;
    for (size_t i = 0; i < keypoints.size(); ++i) {
        if (marked[i]) continue;
        kept.push_back(keypoints[i]);
        if (!descriptors.empty()) keptDescriptors.push_back(descriptors.row(int(i)));
        for (size_t j = i + 1; j < keypoints.size(); ++j) {
            if (!marked[j] && cv::norm(keypoints[i].pt - keypoints[j].pt) < radius) marked[j] = true;
        }
    }
    keypoints = kept;
    descriptors = keptDescriptors;
}

}  // namespace streamtest
