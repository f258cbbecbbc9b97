// The learned keypoint model (XFeat): keypoints, scores and descriptors of one image.
//
// Model contract: input "images" 1 x 3 x H x W (RGB in [0, 1], the image's own size); outputs
// "keypoints" N x 2 (x, y in pixels), "descriptors" N x 64, "scores" N.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "models/model_module.h"

namespace cvml {

class XFeature {
public:
    static constexpr int kDescriptorSize = 64;

    // Load the model from a file, or from `length` bytes (then warmed up at 1280 x 720), and publish it
    // as the process-wide instance. Throws "XFeature failed to load model" when it cannot be loaded.
    explicit XFeature(const char* path);
    XFeature(const void* buffer, size_t length);
    // Withdraws the instance if it is still the published one. Release engines that use it first.
    ~XFeature();
    XFeature(const XFeature&) = delete;
    XFeature& operator=(const XFeature&) = delete;

    // The published instance; throws "XFeature instance is not initialized" when there is none.
    static XFeature* getInstance();
    // The instance's own module (owned by the instance); clone it to run on another thread.
    ModelModule* getModule() const { return module.get(); }

    // Runs `module` (the instance's own when null) on an 8-bit BGR or BGRA image. On success (0):
    // `keypoints` holds 2N integers (x, y truncated toward zero), `scores` N values and `descriptors`
    // N x 64 values row by row. 1 when the model fails or answers sizes that do not fit together.
    int infer(const cv::Mat& image, std::vector<int>& keypoints, std::vector<float>& scores,
              std::vector<float>& descriptors, ModelModule* module = nullptr);

private:
    std::unique_ptr<ModelModule> module;
};

// The flat lists of XFeature::infer from the model's three outputs, in the order keypoints,
// descriptors, scores. Throws std::runtime_error unless N (the number of scores) keypoints of two
// finite coordinates within the int range and N descriptors of 64 values came back.
void decodeXFeatureOutputs(const std::vector<cv::Mat>& outputs, std::vector<int>& keypoints, std::vector<float>& scores,
                           std::vector<float>& descriptors);

}  // namespace cvml
