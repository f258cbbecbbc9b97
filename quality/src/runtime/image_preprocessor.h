// Turns an RGBA photo into a network's input tensor through a point mapping.
//
// Each input pixel (x, y) samples the photo at M (x, y, 1), M being the matrix from input (destination)
// to photo (source) points: bilinear filtering, points outside the photo read 0, R, G and B bytes
// scaled by 1/255 into the planes of a [1, 3, H, W] float tensor (alpha is dropped).
#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>

namespace shotgrade {

class ImagePreprocessor {
public:
    // Sides beyond this cannot be sampled: OpenCV's warp addresses source pixels in 16 bits.
    static constexpr int kMaxSide = 32767;

    // Whether a photo can be converted: pixels present, 0 < width, height <= kMaxSide, and rows of
    // `stride` bytes that hold 4 * width bytes each.
    static bool accepts(const uint8_t* rgba, int width, int height, size_t stride);

    void setMatrix(const cv::Matx23d& destinationToSource) { mMatrix = destinationToSource; }

    // Samples a photo that `accepts` allows into `tensor`, a float [1, 3, H, W] blob.
    void convert(const uint8_t* rgba, int width, int height, size_t stride, cv::Mat& tensor);

private:
    // The input rectangle whose samples can read photo pixels.
    cv::Rect reach(int width, int height, const cv::Size& input) const;

    cv::Matx23d mMatrix = cv::Matx23d::eye();
    cv::Mat mSampled;  // the sampled part of the input as RGBA, reused between calls
};

}  // namespace shotgrade
