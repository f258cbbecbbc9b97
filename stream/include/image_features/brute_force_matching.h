// Matching by the brute-force descriptor matcher with Lowe's ratio test.
#pragma once

#include <vector>

#include <opencv2/features2d.hpp>

namespace stitchsdk {

// The ratio of the nearest to the second-nearest distance below which a match is kept.
inline constexpr double kMatchRatio = 0.75;

// For each row of `query` (the newer keyframe's descriptors), its two nearest rows of `train` (the older
// keyframe's) by `matcher`; the nearest is kept when there are two and its distance is below kMatchRatio
// times the second's. Query indices refer to the newer keyframe's keypoints, train indices to the older's.
// `matches` is replaced.
void matchWithRatioTest(cv::DescriptorMatcher& matcher, const cv::Mat& query, const cv::Mat& train,
                        std::vector<cv::DMatch>& matches);

}  // namespace stitchsdk
