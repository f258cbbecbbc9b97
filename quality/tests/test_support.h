// Shared pieces of the evaluator's tests: the generated models and RGBA photos painted with OpenCV.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "shotgrade/base_model.h"

namespace shotgrade::testing {

inline std::string modelPath(const std::string& name) {
    return std::string(SHOTGRADE_TEST_MODELS) + "/" + name;
}

// Colours in the photos' R, G, B, A channel order.
const cv::Scalar kBlack(0, 0, 0, 255);
const cv::Scalar kWhite(255, 255, 255, 255);
const cv::Scalar kRed(255, 0, 0, 255);
const cv::Scalar kYellow(255, 255, 0, 255);
const cv::Scalar kBlue(0, 0, 255, 255);

inline cv::Mat photo(int width, int height, const cv::Scalar& colour = kBlack) {
    return cv::Mat(height, width, CV_8UC4, colour);
}

// Runs `model` on an RGBA photo (rows of its own step), appending to `result`.
inline std::string inferOn(BaseModel& model, const cv::Mat& rgba, std::vector<float>& result) {
    return model.infer(rgba.data, rgba.cols, rgba.rows, rgba.step, result);
}

}  // namespace shotgrade::testing
