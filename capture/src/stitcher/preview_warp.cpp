#include "stitcher/preview_warp.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "pano/invariant.h"

namespace Retail {

namespace {

// Whether `inverse` maps every destination pixel onto a whole source pixel: affine, with integer
// entries small enough to stay exact in the warp's arithmetic.
bool mapsToWholePixels(const cv::Matx33d& inverse) {
    if (inverse(2, 0) != 0 || inverse(2, 1) != 0 || inverse(2, 2) != 1) return false;
    for (int k = 0; k < 6; ++k) {
        const double v = inverse.val[k];
        if (!(std::abs(v) <= (1 << 20)) || v != std::floor(v)) return false;
    }
    return true;
}

}  // namespace

void warpPreview(const cv::Mat& src, const cv::Matx33d& M, cv::Mat& dst, cv::Size size) {
    PANO_ASSERT(src.type() == CV_8UC1);
    // warpPerspective inverts M exactly like this and samples src at inverse * (x, y, 1).
    cv::Matx33d inverse;
    cv::invert(M, inverse, cv::DECOMP_LU);
    // It keeps sample coordinates in 16-bit integers: larger images take its own path.
    if (!mapsToWholePixels(inverse) || src.cols >= SHRT_MAX || src.rows >= SHRT_MAX) {
        cv::warpPerspective(src, dst, M, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        return;
    }

    // At a whole-pixel position the bilinear weights are (1, 0, 0, 0): the sample is the source
    // pixel itself, or the border value when that pixel lies outside. The destination is walked in
    // bands of kBand rows, column by column within a band, so that a turned image reads its
    // source along rows and the band's destination rows stay in cache.
    constexpr int kBand = 32;
    dst.create(size, CV_8UC1);
    const int64_t a = static_cast<int64_t>(inverse(0, 0)), b = static_cast<int64_t>(inverse(0, 1)),
                  c = static_cast<int64_t>(inverse(0, 2)), d = static_cast<int64_t>(inverse(1, 0)),
                  e = static_cast<int64_t>(inverse(1, 1)), f = static_cast<int64_t>(inverse(1, 2));
    const uint64_t cols = static_cast<uint64_t>(src.cols), rows = static_cast<uint64_t>(src.rows);
    const size_t srcStep = src.step, dstStep = dst.step;
    for (int y0 = 0; y0 < size.height; y0 += kBand) {
        const int y1 = std::min(y0 + kBand, size.height);
        for (int x = 0; x < size.width; ++x) {
            uchar* out = dst.ptr<uchar>(y0) + x;
            int64_t sx = a * x + b * y0 + c;
            int64_t sy = d * x + e * y0 + f;
            for (int y = y0; y < y1; ++y, sx += b, sy += e, out += dstStep) {
                const bool inside = static_cast<uint64_t>(sx) < cols && static_cast<uint64_t>(sy) < rows;
                *out = inside ? src.data[static_cast<size_t>(sy) * srcStep + static_cast<size_t>(sx)] : 0;
            }
        }
    }
}

}  // namespace Retail
