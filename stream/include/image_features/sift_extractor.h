// Features by SIFT: unlimited features, 3 octave layers, contrast threshold 0.04, edge threshold 10,
// sigma 1.6.
#pragma once

#include <opencv2/features2d.hpp>

#include "image_features/feature_extractor.h"

namespace stitchsdk {

class SIFTExtractor : public FeatureExtractor {
public:
    SIFTExtractor();

protected:
    cv::Ptr<cv::SIFT> sift;
};

}  // namespace stitchsdk
