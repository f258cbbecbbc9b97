/*
 * Runs a segmentation network over a photo and turns its mask into line segments with their tilt.
 * loadModel takes only a model with one float output of the input's height and width, and stores
 * the size that preprocess needs to stretch the photo. postprocess rounds the mask to 0 and 1,
 * searches it for segments and appends their count, then five floats for each. simulate appends
 * findings of the same layout without a model.
 */
#include "shotgrade/unet.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "pano/invariant.h"
#include "runtime/image_preprocessor.h"
#include "runtime/onnx_model.h"

namespace {

const std::string kUnetPrefix = "Unet::loadModel(): ";

// Below this the Hough parameters min(H, W) / 4 would be 0 and every pair of mask pixels a segment.
constexpr int kMinInputSide = 4;

}  // namespace

std::string Unet::loadConfig(const std::string&) {
    return {};
}

std::string Unet::loadModel(const std::string& path) {
    int height = 0;
    int width = 0;
    const std::string error = openSession(path, kUnetPrefix, height, width);
    if (!error.empty()) return error;
    if (height < kMinInputSide || width < kMinInputSide) return kUnetPrefix + "invalid input dimension";
    const std::vector<shotgrade::TensorInfo>& outputs = mInterpreter->outputs();
    if (outputs.size() != 1) return kUnetPrefix + "invalid output number";
    if (outputs[0].elementType != shotgrade::kOnnxFloat) return kUnetPrefix + "invalid output dimension type";
    if (outputs[0].dims != std::vector<int64_t>{1, 1, height, width}) return kUnetPrefix + "invalid output dimension";
    // Stored after the last check, so a refused model does not change the size preprocess works
    // with.
    mInputHeight = height;
    mInputWidth = width;
    return {};
}

std::string Unet::preprocess(const uint8_t* rgba, int width, int height, size_t stride) {
    if (!shotgrade::ImagePreprocessor::accepts(rgba, width, height, stride)) return "Unet::preprocess(): invalid input";
    // The photo is stretched over the whole input; its aspect ratio is not kept.
    mPreprocessor->setMatrix(
        {static_cast<double>(width) / mInputWidth, 0, 0, 0, static_cast<double>(height) / mInputHeight, 0});
    mPreprocessor->convert(rgba, width, height, stride, mInputs.begin()->second);
    return {};
}

std::string Unet::postprocess(int width, int height, std::vector<float>& result) {
    const cv::Mat& output = mOutputs.begin()->second;
    PANO_ASSERT(output.type() == CV_32F && output.isContinuous() && output.dims == 4);
    const int maskHeight = output.size[2];
    const int maskWidth = output.size[3];
    // Saturating, half-to-even rounding: values in [0, 1] above 0.5 become 1, all others 0.
    cv::Mat mask;
    cv::Mat(maskHeight, maskWidth, CV_32F, output.data).convertTo(mask, CV_8U);

    // One number serves as vote threshold, shortest segment and widest gap: a 64 x 64 mask gives
    // 16.
    const int d = std::min(maskWidth, maskHeight) / 4;
    std::vector<cv::Vec4i> segments;
    cv::HoughLinesP(mask, segments, 1, CV_PI / 180, d, d, d);

    result.push_back(static_cast<float>(segments.size()));
    for (const cv::Vec4i& s : segments) {
        // The segment's direction in photo pixels.
        const float dy = static_cast<float>(s[1] - s[3]) / maskHeight * height;
        // Scaling each axis back undoes the stretch, which bends angles: in a 64 x 64 mask of a
        // 128 x 64 photo, a step of (32, 32) is (64, 32) in the photo, 26.6 degrees and not 45.
        const float dx = static_cast<float>(s[0] - s[2]) / maskWidth * width;
        // The order of the end points means nothing, so the angle is folded into [-90, 90]: 170
        // becomes -10.
        float angle = std::atan2(dy, dx) * 180 / static_cast<float>(CV_PI);
        while (angle > 90) angle -= 180;
        while (angle < -90) angle += 180;
        // Fractions of the mask are also fractions of the photo, as the photo filled the whole
        // input.
        result.insert(result.end(), {angle, static_cast<float>(s[0]) / maskWidth, static_cast<float>(s[1]) / maskHeight,
                                     static_cast<float>(s[2]) / maskWidth, static_cast<float>(s[3]) / maskHeight});
    }
    return {};
}

std::string Unet::simulate(std::vector<float>& result) {
    // One level segment at half height, from the left edge to the right.
    result.insert(result.end(), {1, 0, 0, 0.5f, 1, 0.5f});
    return {};
}
