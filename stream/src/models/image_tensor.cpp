#include "models/image_tensor.h"

#include <stdexcept>
#include <vector>

namespace cvml {

cv::Mat imageToTensor(const cv::Mat& image) {
    const int channels = image.channels();
    if (image.empty() || image.depth() != CV_8U || (channels != 3 && channels != 4)) {
        throw std::invalid_argument("the image must be 8-bit BGR or BGRA");
    }
    const int shape[] = {1, 3, image.rows, image.cols};
    cv::Mat tensor(4, shape, CV_32F);
    // Split into B, G, R (and A) planes, then convert each colour into its place: R, G, B.
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    for (int c = 0; c < 3; ++c) {
        cv::Mat destination(image.rows, image.cols, CV_32F, tensor.ptr<float>(0, c));
        planes[2 - c].convertTo(destination, CV_32F, 1.0 / 255);
    }
    return tensor;
}

}  // namespace cvml
