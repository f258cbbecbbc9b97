// The learned matcher (LightGlue): index pairs of matched keypoints of two images, with a score each.
//
// Model contract: inputs "kpts0" 1 x N0 x 2, "kpts1" 1 x N1 x 2 (keypoints normalised to [-1, 1] per
// axis), "desc0" 1 x N0 x 64, "desc1" 1 x N1 x 64; outputs "matches" M x 2 (index into image 0, index
// into image 1) and "scores" M.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "models/model_module.h"

namespace cvml {

class Lightglue {
public:
    // Load the model from a file, or from `length` bytes (then warmed up with one keypoint a side), and
    // publish it as the process-wide instance. Throws "Lightglue failed to load model" on failure.
    explicit Lightglue(const char* path);
    Lightglue(const void* buffer, size_t length);
    // Withdraws the instance if it is still the published one. Release engines that use it first.
    ~Lightglue();
    Lightglue(const Lightglue&) = delete;
    Lightglue& operator=(const Lightglue&) = delete;

    // The published instance; throws "Lightglue instance is not initialized" when there is none.
    static Lightglue* getInstance();
    ModelModule* getModule() const { return module.get(); }

    // Matches keypoints (x, y pairs in pixels of an image of `imageSize`, both images that size) with
    // their descriptors (descriptorDim values per keypoint, row by row). The keypoint lists are
    // normalised in place: x' = (x - cx) / cx with cx = width / 2 in integers, likewise y. On success
    // (0) `matches` holds index pairs (i0, i1) and `scores` one score per pair, unfiltered; pairs with an
    // index outside the keypoint lists are dropped with a warning. With no keypoint on a side the
    // network does not run and both lists come back empty. 1 when the sizes do not fit together
    // (descriptor lists of another width included), the image is narrower or lower than 2 pixels, or the
    // model fails.
    int infer(std::vector<float>& kpts0, std::vector<float>& kpts1, const std::vector<float>& desc0,
              const std::vector<float>& desc1, const cv::Size& imageSize, std::vector<int>& matches,
              std::vector<float>& scores, int descriptorDim, ModelModule* module = nullptr);

private:
    std::unique_ptr<ModelModule> module;
};

// Turns the outputs "matches" (int32 or float, M x 2) and "scores" (M) into flat lists, keeping the
// pairs whose indices are whole numbers inside [0, n0) and [0, n1). Returns how many pairs it dropped;
// throws std::runtime_error when the outputs' shapes do not fit together.
int decodeLightglueOutputs(const std::vector<cv::Mat>& outputs, int n0, int n1, std::vector<int>& matches,
                           std::vector<float>& scores);

}  // namespace cvml
