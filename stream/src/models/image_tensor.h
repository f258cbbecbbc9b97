// The image input of the keypoint model and the unit detector.
#pragma once

#include <opencv2/core.hpp>

namespace cvml {

// The 1 x 3 x rows x cols float tensor of an 8-bit BGR or BGRA image: RGB planes, each value scaled by
// 1/255, element (c, y, x) at c * rows * cols + y * cols + x. Any row stride gives the same tensor.
// Throws std::invalid_argument for an empty image or one that is not 8-bit with 3 or 4 channels.
cv::Mat imageToTensor(const cv::Mat& image);

}  // namespace cvml
