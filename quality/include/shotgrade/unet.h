// The U-Net segmenter: segments the photo (shelf edges), turns the mask into straight segments with
// the probabilistic Hough transform and reports each segment's angle in photo pixels.
//
// Model contract (besides BaseModel's input clause, with H, W >= 4): exactly one float32 output of
// shape 1 x 1 x H x W, values above 0.5 marking the segmented class.
//
// infer appends m, then per segment its angle in degrees in [-90, 90] and x1, y1, x2, y2 as
// fractions of the mask.
#pragma once

#include <string>
#include <vector>

#include "shotgrade/base_model.h"

class Unet : public BaseModel {
public:
    // No configuration: succeeds without reading `config`.
    std::string loadConfig(const std::string& config) override;
    std::string loadModel(const std::string& path) override;
    std::string preprocess(const uint8_t* rgba, int width, int height, size_t stride) override;
    std::string postprocess(int width, int height, std::vector<float>& result) override;
    std::string simulate(std::vector<float>& result) override;
};
