#include "orbextractor/orb_patch.h"

#include <cmath>

#include <opencv2/core/hal/intrin.hpp>

#include "orbextractor/orb_pattern.h"

// The sample offsets must round exactly as written; a fused multiply-add would change ties.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace Retail {

float patchAngle(const cv::Mat& image, cv::Point2f pt, const std::vector<int>& umax) {
    const uchar* center = &image.at<uchar>(cvRound(pt.y), cvRound(pt.x));
    const int step = static_cast<int>(image.step);

    int m01 = 0;
    int m10 = 0;
    for (int u = -kHalfPatchSize; u <= kHalfPatchSize; ++u) m10 += u * center[u];

    // Rows v and -v together: their difference weighs m01, their sum m10.
    for (int v = 1; v <= kHalfPatchSize; ++v) {
        int vSum = 0;
        const int d = umax[v];
        for (int u = -d; u <= d; ++u) {
            const int below = center[u + v * step];
            const int above = center[u - v * step];
            vSum += below - above;
            m10 += u * (below + above);
        }
        m01 += v * vSum;
    }
    return cv::fastAtan2(static_cast<float>(m01), static_cast<float>(m10));
}

void describeKeyPoint(const cv::Mat& image, const cv::KeyPoint& kpt, const cv::Point* pattern, uchar* desc) {
    const float angle = kpt.angle * 0.017453292f;
    const float a = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float b = static_cast<float>(std::sin(static_cast<double>(angle)));
    const uchar* center = &image.at<uchar>(cvRound(kpt.pt.y), cvRound(kpt.pt.x));

    // Offset of every turned pattern point from the centre: row round(x b + y a), column
    // round(x a - y b), four points at a time. The vector rounding is to nearest with ties to even,
    // as cvRound, and the products and sums are the same single-precision operations.
    int offsets[kOrbPatternPoints];
    const int* coordinates = &pattern[0].x;
    const cv::v_float32x4 va = cv::v_setall_f32(a);
    const cv::v_float32x4 vb = cv::v_setall_f32(b);
    const cv::v_int32x4 step = cv::v_setall_s32(static_cast<int>(image.step));
    for (int k = 0; k < kOrbPatternPoints; k += 4) {
        cv::v_int32x4 ix, iy;
        cv::v_load_deinterleave(coordinates + 2 * k, ix, iy);
        const cv::v_float32x4 x = cv::v_cvt_f32(ix);
        const cv::v_float32x4 y = cv::v_cvt_f32(iy);
        const cv::v_int32x4 column = cv::v_round(x * va - y * vb);
        const cv::v_int32x4 row = cv::v_round(x * vb + y * va);
        cv::v_store(offsets + k, row * step + column);
    }

    for (int i = 0; i < 32; ++i) {
        const int* pair = offsets + 16 * i;
        int byte = 0;
        for (int bit = 0; bit < 8; ++bit) byte |= (center[pair[2 * bit]] < center[pair[2 * bit + 1]]) << bit;
        desc[i] = static_cast<uchar>(byte);
    }
}

}  // namespace Retail
