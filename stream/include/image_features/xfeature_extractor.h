// Features by the learned keypoint model (XFeat), 64 values per descriptor.
#pragma once

#include <memory>
#include <vector>

#include "image_features/feature_extractor.h"

namespace cvml {
class ModelClone;
}

namespace stitchsdk {

class XFeatureExtractor : public FeatureExtractor {
public:
    XFeatureExtractor();
    ~XFeatureExtractor() override;
    XFeatureExtractor(const XFeatureExtractor&) = delete;
    XFeatureExtractor& operator=(const XFeatureExtractor&) = delete;

    // The model's keypoints of `image` (size 2, angle 0, response = the model's score) and their
    // descriptors, one row of 64 floats each. Runs this extractor's own clone of the published model,
    // cloned again when another model is published. Throws "XFeature instance is not initialized" when
    // none is loaded, and when the model cannot run or answers what does not fit together.
    void detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors) override;

    // The published XFeature instance; throws "XFeature instance is not initialized" when none is loaded.
    cvml::XFeature* getXFeature() override;

    int descriptor_length = 64;

private:
    std::unique_ptr<cvml::ModelClone> model_clone_;
};

}  // namespace stitchsdk
