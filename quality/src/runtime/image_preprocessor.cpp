/*
 * Samples a photo into a planar float tensor in three stages. First reach works out which
 * rectangle of the input can touch the photo at all, then warpAffine samples just that rectangle
 * into mSampled, and finally each row is split into red, green and blue planes with zeros around
 * the rectangle. The matrix set beforehand steers both the rectangle and the sampling, and
 * mSampled is overwritten by later calls, so one instance must not convert on two threads at once.
 */
#include "runtime/image_preprocessor.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "pano/invariant.h"

namespace shotgrade {

bool ImagePreprocessor::accepts(const uint8_t* rgba, int width, int height, size_t stride) {
    return rgba != nullptr && width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           stride >= 4 * static_cast<size_t>(width);
}

// Maps the photo's corners back into the input and takes their bounding box. The corners lie one
// pixel outside the photo, at -1 and at width or height, because bilinear filtering still blends
// in edge pixels up to that distance.
cv::Rect ImagePreprocessor::reach(int width, int height, const cv::Size& input) const {
    const cv::Rect whole(cv::Point(0, 0), input);
    const double det = mMatrix(0, 0) * mMatrix(1, 1) - mMatrix(0, 1) * mMatrix(1, 0);
    // Without an inverse the corners cannot be mapped back, so the whole input is sampled instead.
    if (!std::isfinite(det) || det == 0) return whole;
    cv::Matx23d toInput;
    cv::invertAffineTransform(mMatrix, toInput);
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (const cv::Vec3d& corner :
         {cv::Vec3d(-1, -1, 1), cv::Vec3d(width, -1, 1), cv::Vec3d(-1, height, 1), cv::Vec3d(width, height, 1)}) {
        const cv::Vec2d at = toInput * corner;
        left = std::min(left, at[0]);
        right = std::max(right, at[0]);
        top = std::min(top, at[1]);
        bottom = std::max(bottom, at[1]);
    }
    // One sum tests all four bounds, since an infinity or NaN in one of them makes the total
    // non-finite.
    if (!std::isfinite(left + right + top + bottom)) return whole;
    // One more pixel on each side for the rounding of OpenCV's fixed-point sampling positions.
    const auto clamp = [](double v, int hi) { return static_cast<int>(std::clamp(v, -1.0, hi + 1.0)); };
    const cv::Point from(clamp(std::floor(left) - 1, input.width), clamp(std::floor(top) - 1, input.height));
    // The right and bottom edges are exclusive, hence 2 here against 1 above. With a plain scale
    // of 2 and a photo 200 wide, the corner lands at 100 and the edge at 102, so column 101 is the
    // last one sampled.
    const cv::Point to(clamp(std::ceil(right) + 2, input.width), clamp(std::ceil(bottom) + 2, input.height));
    return cv::Rect(from, to) & whole;
}

void ImagePreprocessor::convert(const uint8_t* rgba, int width, int height, size_t stride, cv::Mat& tensor) {
    PANO_ASSERT(accepts(rgba, width, height, stride));
    PANO_ASSERT(tensor.type() == CV_32F && tensor.isContinuous() && tensor.dims == 4 && tensor.size[0] == 1 &&
                tensor.size[1] == 3);
    const cv::Size input(tensor.size[3], tensor.size[2]);

    // Only the part of the input that the photo can reach is sampled; the rest reads 0.
    const cv::Rect roi = reach(width, height, input);
    if (!roi.empty()) {
        const cv::Mat photo(height, width, CV_8UC4, const_cast<uint8_t*>(rgba), stride);
        cv::Matx23d shifted = mMatrix;
        // Pixel (0, 0) of the warp's output stands for input pixel (roi.x, roi.y), so the
        // translation moves by the matrix applied to that offset. With scale 2 and roi.x = 10,
        // output column 0 reads photo column 20, just as input column 10 would.
        shifted(0, 2) += mMatrix(0, 0) * roi.x + mMatrix(0, 1) * roi.y;
        shifted(1, 2) += mMatrix(1, 0) * roi.x + mMatrix(1, 1) * roi.y;
        cv::warpAffine(photo, mSampled, shifted, roi.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_CONSTANT, cv::Scalar::all(0));
    }

    const size_t plane = static_cast<size_t>(input.area());
    float* red = tensor.ptr<float>();
    float* green = red + plane;
    float* blue = green + plane;
    constexpr float kNormal = 1.0f / 255.0f;
    for (int y = 0; y < input.height; ++y) {
        const size_t row = static_cast<size_t>(y) * input.width;
        const bool sampled = y >= roi.y && y < roi.y + roi.height;
        // On a row outside the rectangle both bounds equal the input width, so the first fill
        // zeroes the full row and the second does nothing. Together with the loop below this
        // writes the whole tensor, whatever it held before.
        const int begin = sampled ? roi.x : input.width;
        const int end = sampled ? roi.x + roi.width : input.width;
        for (float* p : {red, green, blue}) {
            std::fill(p + row, p + row + begin, 0.0f);
            std::fill(p + row + end, p + row + input.width, 0.0f);
        }
        if (!sampled) continue;
        const uint8_t* pixel = mSampled.ptr<uint8_t>(y - roi.y);
        for (int x = begin; x < end; ++x, pixel += 4) {
            red[row + x] = pixel[0] * kNormal;
            green[row + x] = pixel[1] * kNormal;
            blue[row + x] = pixel[2] * kNormal;
        }
    }
}

}  // namespace shotgrade
