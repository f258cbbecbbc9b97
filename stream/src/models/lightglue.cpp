/*
 * Matches the keypoints of two images by feeding four tensors to a network and decoding its pair
 * list. A constructor loads the module first and then publishes the object in the process-wide
 * slot that getInstance reads; the destructor withdraws it. An inference checks the sizes,
 * rescales the caller's keypoints in place, runs the given module or its own, and leaves the
 * filtering of bad indices to decodeLightglueOutputs. Exceptions on that path end in runInference,
 * which turns them into the return value 1.
 */
#include "models/lightglue.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "models/model_contract.h"

namespace cvml {
namespace {

// Created on first use and never destroyed (see PublishedModel).
PublishedModel<Lightglue>& lightglue_instance() {
    static auto* const published =
        new PublishedModel<Lightglue>(ModelContract{"Lightglue",
                                                    "Lightglue",
                                                    "Error: Lightglue load failed",
                                                    {"kpts0", "kpts1", "desc0", "desc1"},
                                                    {"matches", "scores"},
                                                    {{1, 1, 2}, {1, 1, 2}, {1, 1, 64}, {1, 1, 64}}});
    return *published;
}

// Runs before infer changes anything, so rejected input leaves the keypoint lists and the previous
// results untouched.
void checkInputs(const std::vector<float>& kpts0, const std::vector<float>& kpts1, const std::vector<float>& desc0,
                 const std::vector<float>& desc1, const cv::Size& imageSize, int descriptorDim) {
    if (kpts0.size() % 2 != 0 || kpts1.size() % 2 != 0)
        throw std::invalid_argument("keypoint lists must hold x, y pairs");
    // infer casts these counts to int for the tensor shapes.
    if (kpts0.size() / 2 > INT32_MAX || kpts1.size() / 2 > INT32_MAX) throw std::invalid_argument("too many keypoints");
    // The sign test comes first because the product converts descriptorDim to size_t, where a
    // negative value would become huge. Example: 6 keypoint floats are 3 keypoints, so a width of
    // 64 needs 192 descriptor values.
    if (descriptorDim <= 0 || desc0.size() != kpts0.size() / 2 * descriptorDim ||
        desc1.size() != kpts1.size() / 2 * descriptorDim) {
        throw std::invalid_argument("descriptor lists do not hold " + std::to_string(descriptorDim) +
                                    " values per keypoint (" + std::to_string(desc0.size()) + " for " +
                                    std::to_string(kpts0.size() / 2) + ", " + std::to_string(desc1.size()) + " for " +
                                    std::to_string(kpts1.size() / 2) + ")");
    }
    // A side of 1 would give a centre of 1 / 2 = 0 in integers, and normalise divides by the
    // centre.
    if (imageSize.width < 2 || imageSize.height < 2) throw std::invalid_argument("image size below 2 x 2");
}

// Example: a width of 640 gives cx = 320, so x = 0 becomes -1, 480 becomes 0.5 and 640 becomes 1.
// Running it twice over a list would rescale normalised values, so each call to infer needs pixel
// coordinates again.
void normalise(std::vector<float>& kpts, float cx, float cy) {
    const float sx = 1.f / cx;
    const float sy = 1.f / cy;
    for (size_t i = 0; i + 1 < kpts.size(); i += 2) {
        kpts[i] = (kpts[i] - cx) * sx;
        kpts[i + 1] = (kpts[i + 1] - cy) * sy;
    }
}

// A 1 x n x width tensor holding a copy of `values`.
cv::Mat tensorOf(const std::vector<float>& values, int n, int width) {
    const int shape[] = {1, n, width};
    // The cv::Mat constructor takes a non-const pointer, hence the cast; the borrowed memory is
    // only read, by clone.
    return cv::Mat(3, shape, CV_32F, const_cast<float*>(values.data())).clone();
}

// A double holds each int32 and float value exactly. NaN fails the comparisons and 2.5 fails the
// floor test, so a value that passes can be cast to int without loss.
bool isIndex(double value, int count) {
    return value >= 0 && value < count && value == std::floor(value);
}

}  // namespace

Lightglue::Lightglue(const char* path) : module(loadModelFile(lightglue_instance().contract(), path)) {
    lightglue_instance().publish(this);
}

Lightglue::Lightglue(const void* buffer, size_t length)
    : module(loadModelBuffer(lightglue_instance().contract(), buffer, length)) {
    lightglue_instance().publish(this);
}

Lightglue::~Lightglue() {
    lightglue_instance().withdraw(this, module);
}

Lightglue* Lightglue::getInstance() {
    return lightglue_instance().get();
}

int Lightglue::infer(std::vector<float>& kpts0, std::vector<float>& kpts1, const std::vector<float>& desc0,
                     const std::vector<float>& desc1, const cv::Size& imageSize, std::vector<int>& matches,
                     std::vector<float>& scores, int descriptorDim, ModelModule* module) {
    return runInference([&] {
        checkInputs(kpts0, kpts1, desc0, desc1, imageSize, descriptorDim);
        const float cx = static_cast<float>(imageSize.width / 2);
        const float cy = static_cast<float>(imageSize.height / 2);
        normalise(kpts0, cx, cy);
        normalise(kpts1, cx, cy);
        const int n0 = static_cast<int>(kpts0.size() / 2);
        const int n1 = static_cast<int>(kpts1.size() / 2);
        // Cleared ahead of the size test, so a side without keypoints cannot leave results of an
        // earlier call behind.
        matches.clear();
        scores.clear();
        if (n0 > 0 && n1 > 0) {
            // The parameter hides the member of the same name, so the member needs this->.
            ModelModule& network = module != nullptr ? *module : *this->module;
            const std::vector<cv::Mat> outputs =
                timedForward(lightglue_instance().contract(), network,
                             {tensorOf(kpts0, n0, 2), tensorOf(kpts1, n1, 2), tensorOf(desc0, n0, descriptorDim),
                              tensorOf(desc1, n1, descriptorDim)});
            const int dropped = decodeLightglueOutputs(outputs, n0, n1, matches, scores);
            if (dropped > 0) LOGW("Warning: Lightglue dropped %d matches with indices out of range", dropped);
        }
        LOGI("matchcounts: %d", static_cast<int>(scores.size()));
    });
}

int decodeLightglueOutputs(const std::vector<cv::Mat>& outputs, int n0, int n1, std::vector<int>& matches,
                           std::vector<float>& scores) {
    const cv::Mat& pairs = outputs.at(0);
    const cv::Mat& confidence = outputs.at(1);
    const bool pairsFit = pairs.dims == 2 && pairs.size[1] == 2 && pairs.isContinuous() &&
                          (pairs.type() == CV_32S || pairs.type() == CV_32F);
    // The scores are read below through one flat pointer, which needs continuous float data with
    // exactly one value per pair.
    if (!pairsFit || confidence.type() != CV_32F || !confidence.isContinuous() ||
        confidence.total() != static_cast<size_t>(pairs.size[0])) {
        throw std::runtime_error("Lightglue outputs must be M x 2 matches and M scores");
    }
    const int m = pairs.size[0];
    matches.clear();
    scores.clear();
    matches.reserve(2 * static_cast<size_t>(m));
    scores.reserve(m);
    int dropped = 0;
    for (int k = 0; k < m; ++k) {
        const double i = pairs.type() == CV_32S ? pairs.at<int>(k, 0) : pairs.at<float>(k, 0);
        const double j = pairs.type() == CV_32S ? pairs.at<int>(k, 1) : pairs.at<float>(k, 1);
        // Skipping the whole pair keeps matches at two entries per score. Example: with n0 = 3 and
        // n1 = 2, the pair (2, 1) stays and (3, 0) is dropped.
        if (!isIndex(i, n0) || !isIndex(j, n1)) {
            ++dropped;
            continue;
        }
        matches.push_back(static_cast<int>(i));
        matches.push_back(static_cast<int>(j));
        scores.push_back(confidence.ptr<float>()[k]);
    }
    return dropped;
}

}  // namespace cvml
