/*
 * Finds the two nearest train descriptors for each query descriptor and keeps the nearest only
 * when it is clearly closer than the second.
 */
#include "image_features/brute_force_matching.h"

namespace stitchsdk {

void matchWithRatioTest(cv::DescriptorMatcher& matcher, const cv::Mat& query, const cv::Mat& train,
                        std::vector<cv::DMatch>& matches) {
    matches.clear();
    if (query.empty() || train.empty()) return;
    std::vector<std::vector<cv::DMatch>> nearest;
    matcher.knnMatch(query, train, nearest, 2);
    for (const std::vector<cv::DMatch>& pair : nearest) {
        // A query with fewer than two neighbours, as with a one-row train set, yields no match.
        if (pair.size() == 2 && static_cast<double>(pair[0].distance) < kMatchRatio * pair[1].distance) {
            matches.push_back(pair[0]);
        }
    }
}

}  // namespace stitchsdk
