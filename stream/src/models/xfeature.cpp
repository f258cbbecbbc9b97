/*
 * Runs a keypoint network on an image and turns its three output blobs into flat lists.
 * Construction loads the module and then publishes the object in a process-wide holder,
 * destruction withdraws it, and getInstance reads that holder. An inference goes from image to
 * tensor, through the network, to decodeXFeatureOutputs, which validates the blobs and copies them
 * into the caller's vectors.
 */
#include "models/xfeature.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "models/image_tensor.h"
#include "models/model_contract.h"

namespace cvml {
namespace {

// Created on first use and never destroyed (see PublishedModel).
PublishedModel<XFeature>& xfeature_instance() {
    static auto* const published = new PublishedModel<XFeature>(ModelContract{"XFeature",
                                                                              "XFeature",
                                                                              "Error: XFeature load failed",
                                                                              {"images"},
                                                                              {"keypoints", "descriptors", "scores"},
                                                                              {{1, 3, 1280, 720}}});
    return *published;
}

std::string shapeOf(const cv::Mat& blob) {
    std::string text;
    for (int d = 0; d < blob.dims; ++d) text += (d ? " x " : "") + std::to_string(blob.size[d]);
    return text;
}

// Float to int by truncation is defined only for finite values inside the int range.
bool fitsInt(float value) {
    // Both limits are exact floats. INT_MAX is not: 2147483647 rounds up to 2147483648.f, so the
    // upper test is strict and 2147483520, the next float below, is the largest value accepted.
    return std::isfinite(value) && value >= -2147483648.f && value < 2147483648.f;
}

}  // namespace

XFeature::XFeature(const char* path) : module(loadModelFile(xfeature_instance().contract(), path)) {
    // Runs only after the module has loaded: a load that throws leaves the constructor before
    // anything is published.
    xfeature_instance().publish(this);
}

XFeature::XFeature(const void* buffer, size_t length)
    : module(loadModelBuffer(xfeature_instance().contract(), buffer, length)) {
    xfeature_instance().publish(this);
}

XFeature::~XFeature() {
    // Members are destroyed after this body, so the module member still exists while the instance
    // is withdrawn.
    xfeature_instance().withdraw(this, module);
}

XFeature* XFeature::getInstance() {
    return xfeature_instance().get();
}

int XFeature::infer(const cv::Mat& image, std::vector<int>& keypoints, std::vector<float>& scores,
                    std::vector<float>& descriptors, ModelModule* module) {
    return runInference([&] {
        ModelModule& network = module != nullptr ? *module : *this->module;
        decodeXFeatureOutputs(timedForward(xfeature_instance().contract(), network, {imageToTensor(image)}), keypoints,
                              scores, descriptors);
    });
}

void decodeXFeatureOutputs(const std::vector<cv::Mat>& outputs, std::vector<int>& keypoints, std::vector<float>& scores,
                           std::vector<float>& descriptors) {
    // Outputs are told apart by position, not by name; at() throws if fewer than three blobs came
    // back.
    const cv::Mat& points = outputs.at(0);
    const cv::Mat& features = outputs.at(1);
    const cv::Mat& confidence = outputs.at(2);
    for (const cv::Mat* blob : {&points, &features, &confidence}) {
        // The copies below walk each blob through one pointer, which needs single-channel floats
        // without gaps between rows.
        if (blob->type() != CV_32F || !blob->isContinuous()) throw std::runtime_error("XFeature outputs must be float");
    }
    const size_t n = confidence.total();
    const bool fit = points.dims == 2 && points.size[1] == 2 && points.total() == 2 * n && features.dims == 2 &&
                     static_cast<size_t>(features.size[0]) == n && features.size[1] == XFeature::kDescriptorSize;
    if (!fit) {
        throw std::runtime_error("XFeature outputs do not fit together: keypoints " + shapeOf(points) +
                                 ", descriptors " + shapeOf(features) + ", scores " + shapeOf(confidence) +
                                 " (expected N x 2, N x 64, N)");
    }
    const float* xy = points.ptr<float>();
    // Checked in a pass of its own, so that one bad coordinate rejects the result before any list
    // is changed.
    for (size_t i = 0; i < 2 * n; ++i) {
        if (!fitsInt(xy[i])) throw std::runtime_error("XFeature keypoint coordinate out of range");
    }
    keypoints.resize(2 * n);
    for (size_t i = 0; i < 2 * n; ++i) keypoints[i] = static_cast<int>(xy[i]);
    scores.assign(confidence.ptr<float>(), confidence.ptr<float>() + n);
    descriptors.assign(features.ptr<float>(), features.ptr<float>() + n * XFeature::kDescriptorSize);
}

}  // namespace cvml
