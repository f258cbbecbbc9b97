#include "runtime/image_preprocessor.h"

#include <opencv2/imgproc.hpp>

#include "pano/invariant.h"

namespace shotgrade {

bool ImagePreprocessor::accepts(const uint8_t* rgba, int width, int height, size_t stride) {
    return rgba != nullptr && width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           stride >= 4 * static_cast<size_t>(width);
}

void ImagePreprocessor::convert(const uint8_t* rgba, int width, int height, size_t stride, cv::Mat& tensor) {
    PANO_ASSERT(accepts(rgba, width, height, stride));
    PANO_ASSERT(tensor.type() == CV_32F && tensor.isContinuous() && tensor.dims == 4 && tensor.size[0] == 1 &&
                tensor.size[1] == 3);
    const int inputHeight = tensor.size[2];
    const int inputWidth = tensor.size[3];

    const cv::Mat photo(height, width, CV_8UC4, const_cast<uint8_t*>(rgba), stride);
    cv::warpAffine(photo, mSampled, mMatrix, cv::Size(inputWidth, inputHeight), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar::all(0));

    const size_t plane = static_cast<size_t>(inputWidth) * inputHeight;
    float* red = tensor.ptr<float>();
    float* green = red + plane;
    float* blue = green + plane;
    constexpr float kNormal = 1.0f / 255.0f;
    for (int y = 0; y < inputHeight; ++y) {
        const uint8_t* pixel = mSampled.ptr<uint8_t>(y);
        const size_t row = static_cast<size_t>(y) * inputWidth;
        for (int x = 0; x < inputWidth; ++x, pixel += 4) {
            red[row + x] = pixel[0] * kNormal;
            green[row + x] = pixel[1] * kNormal;
            blue[row + x] = pixel[2] * kNormal;
        }
    }
}

}  // namespace shotgrade
