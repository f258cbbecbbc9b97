/*
 * Flattens two sets of keypoints and descriptors into float arrays, runs the Lightglue model on
 * them and returns the index pairs that score above the threshold. Inference uses the module
 * obtained from this matcher's own ModelClone. A missing module or a nonzero result is thrown as
 * std::runtime_error.
 */
#include "image_features/lightglue_matcher.h"

#include <stdexcept>

#include "models/lightglue.h"
#include "models/model_clone.h"
#include "stream_log.h"

namespace stitchsdk {
namespace {

std::vector<float> flatDescriptors(const cv::Mat& descriptors) {
    cv::Mat values;
    descriptors.convertTo(values, CV_32F);
    // The copy below reads all values from one pointer, which needs rows without gaps between
    // them.
    if (!values.isContinuous()) values = values.clone();
    return std::vector<float>(values.ptr<float>(), values.ptr<float>() + values.total());
}

std::vector<float> flatKeypoints(const std::vector<cv::KeyPoint>& keypoints) {
    std::vector<float> xy;
    xy.reserve(2 * keypoints.size());
    for (const cv::KeyPoint& keypoint : keypoints) {
        xy.push_back(keypoint.pt.x);
        xy.push_back(keypoint.pt.y);
    }
    return xy;
}

}  // namespace

LightglueMatcher::LightglueMatcher() : model_clone_(std::make_unique<cvml::ModelClone>()) {}

LightglueMatcher::~LightglueMatcher() {
    LOGI("LightglueMatcher released");
}

cvml::Lightglue* LightglueMatcher::getLightglue() {
    return cvml::Lightglue::getInstance();
}

void LightglueMatcher::match(const cv::Mat& descriptors0, const std::vector<cv::KeyPoint>& keypoints0,
                             const cv::Mat& descriptors1, const std::vector<cv::KeyPoint>& keypoints1,
                             const cv::Size& imageSize, std::vector<cv::DMatch>& matches) {
    cvml::Lightglue* model = getLightglue();
    cvml::ModelModule* module = model_clone_->of(*model->getModule());
    if (module == nullptr) throw std::runtime_error("Lightglue clone failed");
    std::vector<float> kpts0 = flatKeypoints(keypoints0);
    std::vector<float> kpts1 = flatKeypoints(keypoints1);
    std::vector<int> pairs;
    std::vector<float> scores;
    if (model->infer(kpts0, kpts1, flatDescriptors(descriptors0), flatDescriptors(descriptors1), imageSize, pairs,
                     scores, descriptor_length, module) != 0) {
        throw std::runtime_error("Lightglue failed");
    }
    // Cleared only after inference succeeded, so a throw above leaves the caller's list as it was.
    matches.clear();
    for (size_t i = 0; i < scores.size(); ++i) {
        // Each score has two indices in pairs: score 3 belongs to pairs[6] and pairs[7]. The score
        // lands in the distance field of DMatch, so here a larger distance means a better match,
        // the reverse of descriptor distances.
        if (scores[i] > match_threshold) matches.emplace_back(pairs[2 * i], pairs[2 * i + 1], scores[i]);
    }
}

}  // namespace stitchsdk
