// Matching by the learned matcher (LightGlue): pairs scored above `match_threshold` are kept.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace cvml {
class Lightglue;
class ModelClone;
}  // namespace cvml

namespace stitchsdk {

class LightglueMatcher {
public:
    LightglueMatcher();
    ~LightglueMatcher();
    LightglueMatcher(const LightglueMatcher&) = delete;
    LightglueMatcher& operator=(const LightglueMatcher&) = delete;

    void setMatchThreshold(float threshold) { match_threshold = threshold; }
    // The published Lightglue instance; throws "Lightglue instance is not initialized" when none is loaded.
    static cvml::Lightglue* getLightglue();

    // Matches the keypoints of a first image (descriptors0, keypoints0) with those of a second, both
    // images of `imageSize`: `matches` is replaced by the model's pairs scored strictly above
    // match_threshold, query index into the first image, train index into the second, distance = the
    // score (larger is better). Descriptors are float rows of descriptor_length values (other depths
    // are converted). Runs this matcher's own clone of the published model, cloned again when another
    // model is published. Throws "Lightglue instance is not initialized" when none is loaded, and when
    // the model cannot run the input (descriptors of another width among them).
    void match(const cv::Mat& descriptors0, const std::vector<cv::KeyPoint>& keypoints0, const cv::Mat& descriptors1,
               const std::vector<cv::KeyPoint>& keypoints1, const cv::Size& imageSize,
               std::vector<cv::DMatch>& matches);

    float match_threshold = 0.6f;
    int descriptor_length = 64;

private:
    std::unique_ptr<cvml::ModelClone> model_clone_;
};

}  // namespace stitchsdk
