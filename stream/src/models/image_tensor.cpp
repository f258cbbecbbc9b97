#include "models/image_tensor.h"

#include <stdexcept>

namespace cvml {

cv::Mat imageToTensor(const cv::Mat& image) {
    const int channels = image.channels();
    if (image.empty() || image.depth() != CV_8U || (channels != 3 && channels != 4)) {
        throw std::invalid_argument("the image must be 8-bit BGR or BGRA");
    }
    const int shape[] = {1, 3, image.rows, image.cols};
    cv::Mat tensor(4, shape, CV_32F);
    const size_t plane = static_cast<size_t>(image.rows) * image.cols;
    float* red = tensor.ptr<float>();
    float* green = red + plane;
    float* blue = green + plane;
    constexpr float kScale = 1.f / 255.f;
    for (int y = 0; y < image.rows; ++y) {
        const uchar* pixel = image.ptr<uchar>(y);
        const size_t row = static_cast<size_t>(y) * image.cols;
        for (int x = 0; x < image.cols; ++x, pixel += channels) {
            blue[row + x] = pixel[0] * kScale;
            green[row + x] = pixel[1] * kScale;
            red[row + x] = pixel[2] * kScale;
        }
    }
    return tensor;
}

}  // namespace cvml
