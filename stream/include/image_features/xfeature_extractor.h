// Features by the learned keypoint model (XFeat), 64 values per descriptor.
#pragma once

#include "image_features/feature_extractor.h"

namespace stitchsdk {

class XFeatureExtractor : public FeatureExtractor {
public:
    ~XFeatureExtractor() override;

    // The published XFeature instance; throws "XFeature instance is not initialized" when none is loaded.
    cvml::XFeature* getXFeature() override;

    int descriptor_length = 64;
};

}  // namespace stitchsdk
