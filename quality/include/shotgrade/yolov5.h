// The YOLOv5-style anchor-based detector: finds objects in the photo and reports them as boxes in
// fractions of the photo, with scores. Suppression is class-agnostic.
//
// Model contract (besides BaseModel's input clause): exactly three float32 outputs of shape
// 1 x 3 x gh x gw x C with C > 5, where H / gh == W / gw (integer division) is the output's stride,
// one of the configured 8, 16 and 32. A cell's C values are, before the sigmoid: centre x, centre y,
// width, height, objectness, then one score per class.
//
// infer appends n, then score, l, t, r, b of each detection in order of decreasing score. Only the
// kMaxCandidates best-scoring candidates go through suppression.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "shotgrade/base_model.h"
#include "shotgrade/object.h"

class YOLOv5 : public BaseModel {
public:
    // Candidates kept for suppression, the highest scores (a 640 x 640 input has 25 200 cells).
    static constexpr size_t kMaxCandidates = 30000;

    static float sigmoid(float x);

    // Turns a box in input pixels into fractions of the photo, clipped to it; false (object
    // unchanged) when nothing of it lies on the photo or an edge is not finite.
    bool convertAndVerifyBox(Object& object) const;

    // Decodes one output blob's cells whose score passes the confidence threshold into `candidates`.
    std::string postprocessPerStride(const cv::Mat& output, std::vector<Object>& candidates) const;

    // Reads the built-in configuration; `config` is not read.
    std::string loadConfig(const std::string& config) override;
    std::string loadModel(const std::string& path) override;
    std::string preprocess(const uint8_t* rgba, int width, int height, size_t stride) override;
    std::string postprocess(int width, int height, std::vector<float>& result) override;
    std::string simulate(std::vector<float>& result) override;

protected:
    // Reads a configuration document: "iou_thresh", "iof_thresh", "conf_thresh" in (0, 1) and
    // "anchors", three strides of three [width, height] anchors, stride i being 8 * 2^i.
    std::string loadConfigDocument(const std::string& document);

    // Keeps the sorted candidates that no better one overlaps by more than the thresholds.
    void suppressCandidates();

    float mIouThresh = 0;
    float mIofThresh = 0;
    float mConfThresh = 0;
    std::map<int, std::vector<std::array<float, 2>>> mAnchors;  // stride -> anchors (width, height)
    std::vector<Object> mCandidates;
    std::vector<Object> mObjects;
    float mPadX = 0;  // letterbox offsets of the last photo, in input pixels
    float mPadY = 0;
    float mScaledWidth = 0;  // size of the scaled photo inside the input, in input pixels
    float mScaledHeight = 0;
};
