// Features by SIFT: unlimited features, 3 octave layers, contrast threshold 0.04, edge threshold 10,
// sigma 1.6.
#pragma once

#include <vector>

#include <opencv2/features2d.hpp>

#include "image_features/feature_extractor.h"

namespace stitchsdk {

class SIFTExtractor : public FeatureExtractor {
public:
    SIFTExtractor();

    // SIFT keypoints and 128-value float descriptors of `image`, without a mask.
    void detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors) override;

protected:
    cv::Ptr<cv::SIFT> sift;
};

}  // namespace stitchsdk
