/*
 * Runs the XFeature model on an image and unpacks its flat outputs into keypoints and a float
 * descriptor matrix. Inference uses the module from this extractor's own ModelClone, and a missing
 * module or nonzero result is thrown before the caller's outputs change.
 */
#include "image_features/xfeature_extractor.h"

#include <stdexcept>

#include "models/model_clone.h"
#include "models/xfeature.h"
#include "stream_log.h"

namespace stitchsdk {

XFeatureExtractor::XFeatureExtractor() : model_clone_(std::make_unique<cvml::ModelClone>()) {}

XFeatureExtractor::~XFeatureExtractor() {
    LOGI("XFeatureExtractor released");
}

cvml::XFeature* XFeatureExtractor::getXFeature() {
    return cvml::XFeature::getInstance();
}

void XFeatureExtractor::detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                                         cv::Mat& descriptors) {
    cvml::XFeature* model = getXFeature();
    cvml::ModelModule* module = model_clone_->of(*model->getModule());
    if (module == nullptr) throw std::runtime_error("XFeature clone failed");
    std::vector<int> coordinates;
    std::vector<float> scores;
    std::vector<float> values;
    if (model->infer(image, coordinates, scores, values, module) != 0) throw std::runtime_error("XFeature failed");

    // Coordinates lie as x, y pairs, so 6 values make 3 keypoints.
    const size_t n = coordinates.size() / 2;
    keypoints.clear();
    keypoints.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        keypoints.emplace_back(static_cast<float>(coordinates[2 * i]), static_cast<float>(coordinates[2 * i + 1]), 2.f,
                               0.f, scores[i]);
    }
    const int rows = static_cast<int>(values.size() / descriptor_length);
    // The inner Mat only borrows the memory of values, which is freed on return; clone gives the
    // caller a copy that lasts.
    descriptors = cv::Mat(rows, descriptor_length, CV_32F, values.data()).clone();
}

}  // namespace stitchsdk
