#include "orbextractor/fast_score_map.h"

#include <algorithm>

#include <opencv2/core/hal/intrin.hpp>

namespace Retail {
namespace {

constexpr int kRadius = 3;
constexpr int kCircle = 16;
// FAST's keypoint size: the diameter of the circle.
constexpr float kKeyPointSize = 7.f;

// The 16 circle pixels in order around the centre, as (x, y).
constexpr int kCirclePoints[kCircle][2] = {{0, 3},  {1, 3},   {2, 2},   {3, 1},   {3, 0},  {3, -1}, {2, -2}, {1, -3},
                                           {0, -3}, {-1, -3}, {-2, -2}, {-3, -1}, {-3, 0}, {-3, 1}, {-2, 2}, {-1, 3}};

inline uchar lower(uchar a, uchar b) {
    return std::min(a, b);
}
inline uchar upper(uchar a, uchar b) {
    return std::max(a, b);
}
inline cv::v_uint8x16 lower(const cv::v_uint8x16& a, const cv::v_uint8x16& b) {
    return cv::v_min(a, b);
}
inline cv::v_uint8x16 upper(const cv::v_uint8x16& a, const cv::v_uint8x16& b) {
    return cv::v_max(a, b);
}

// The largest over the 16 arcs of 9 contiguous circle pixels of the arc's smallest difference.
// Differences are saturated at 0, so an arc that crosses a pixel of the other sign scores 0.
template <typename T>
T bestArc(const T (&d)[kCircle]) {
    T two[kCircle], four[kCircle];
    for (int k = 0; k < kCircle; ++k) two[k] = lower(d[k], d[(k + 1) % kCircle]);
    for (int k = 0; k < kCircle; ++k) four[k] = lower(two[k], two[(k + 2) % kCircle]);
    T best = lower(lower(four[0], four[4]), d[8]);
    for (int k = 1; k < kCircle; ++k)
        best = upper(best, lower(lower(four[k], four[(k + 4) % kCircle]), d[(k + 8) % kCircle]));
    return best;
}

// Strength of one pixel: the best arc brighter than the centre or darker than it.
uchar strengthAt(const uchar* p, const int (&offsets)[kCircle]) {
    uchar brighter[kCircle], darker[kCircle];
    for (int k = 0; k < kCircle; ++k) {
        const int difference = p[offsets[k]] - p[0];
        brighter[k] = static_cast<uchar>(std::max(difference, 0));
        darker[k] = static_cast<uchar>(std::max(-difference, 0));
    }
    return std::max(bestArc(brighter), bestArc(darker));
}

// Strengths of the 16 pixels from p, 0 where they do not exceed threshold. Any arc of 9 holds two
// of the circle pixels 0, 4, 8 and 12 that follow each other, so blocks in which no such pair
// differs by more than threshold are rejected before the full test.
void strengthOf16(const uchar* p, const int (&offsets)[kCircle], const cv::v_uint8x16& threshold, uchar* out) {
    using cv::v_uint8x16;
    const v_uint8x16 centre = cv::v_load(p);
    v_uint8x16 brighter[kCircle], darker[kCircle];
    for (int k = 0; k < kCircle; k += 4) {
        const v_uint8x16 x = cv::v_load(p + offsets[k]);
        brighter[k] = x - centre;  // saturating
        darker[k] = centre - x;
    }
    v_uint8x16 pairs = lower(brighter[12], brighter[0]);
    pairs = upper(pairs, lower(darker[12], darker[0]));
    for (int k = 0; k < 12; k += 4) {
        pairs = upper(pairs, lower(brighter[k], brighter[k + 4]));
        pairs = upper(pairs, lower(darker[k], darker[k + 4]));
    }
    if (!cv::v_check_any(pairs > threshold)) {
        cv::v_store(out, cv::v_setzero_u8());
        return;
    }

    for (int k = 0; k < kCircle; ++k) {
        if (k % 4 == 0) continue;
        const v_uint8x16 x = cv::v_load(p + offsets[k]);
        brighter[k] = x - centre;
        darker[k] = centre - x;
    }
    const v_uint8x16 strength = upper(bestArc(brighter), bestArc(darker));
    cv::v_store(out, strength & (strength > threshold));
}

}  // namespace

void FastScoreMap::compute(const cv::Mat& image, cv::Rect region, int threshold) {
    CV_DbgAssert(image.type() == CV_8UC1);
    mThreshold = std::clamp(threshold, 0, 255);
    if (mStorage.size() < image.total()) mStorage.resize(image.total());
    mStrength = cv::Mat(image.size(), CV_8UC1, mStorage.data());

    region &= cv::Rect(0, 0, image.cols, image.rows);
    const int x0 = region.x + kRadius, x1 = region.x + region.width - kRadius;
    const int y0 = region.y + kRadius, y1 = region.y + region.height - kRadius;
    if (x1 <= x0 || y1 <= y0) return;

    int offsets[kCircle];
    for (int k = 0; k < kCircle; ++k)
        offsets[k] = kCirclePoints[k][0] + kCirclePoints[k][1] * static_cast<int>(image.step);
    const cv::v_uint8x16 thresholds = cv::v_setall_u8(static_cast<uchar>(mThreshold));
    constexpr int kBlock = cv::v_uint8x16::nlanes;

    for (int y = y0; y < y1; ++y) {
        const uchar* row = image.ptr<uchar>(y);
        uchar* out = mStrength.ptr<uchar>(y);
        if (x1 - x0 < kBlock) {
            for (int x = x0; x < x1; ++x) {
                const uchar s = strengthAt(row + x, offsets);
                out[x] = s > mThreshold ? s : 0;
            }
            continue;
        }
        // The last block is moved back to end at x1, overlapping the one before.
        for (int x = x0;; x += kBlock) {
            x = std::min(x, x1 - kBlock);
            strengthOf16(row + x, offsets, thresholds, out + x);
            if (x + kBlock >= x1) break;
        }
    }
}

void FastScoreMap::corners(cv::Rect cell, int threshold, std::vector<cv::KeyPoint>& keypoints) const {
    keypoints.clear();
    const int t = std::clamp(threshold, 0, 255);
    CV_DbgAssert(t >= mThreshold);
    // The pixels FAST tests in the cell.
    const int x0 = cell.x + kRadius, x1 = cell.x + cell.width - kRadius;
    const int y0 = cell.y + kRadius, y1 = cell.y + cell.height - kRadius;

    // The score a neighbour holds in the suppression: 0 unless it is a tested corner.
    auto neighbourScore = [&](int y, int x) {
        if (y < y0 || y >= y1 || x < x0 || x >= x1) return 0;
        const int s = mStrength.ptr<uchar>(y)[x];
        return s > t ? s - 1 : 0;
    };

    for (int y = y0; y < y1; ++y) {
        const uchar* row = mStrength.ptr<uchar>(y);
        for (int x = x0; x < x1; ++x) {
            if (row[x] <= t) continue;
            const int score = row[x] - 1;
            bool peak = true;
            for (int dy = -1; dy <= 1 && peak; ++dy)
                for (int dx = -1; dx <= 1 && peak; ++dx)
                    if ((dy != 0 || dx != 0) && score <= neighbourScore(y + dy, x + dx)) peak = false;
            if (peak)
                keypoints.emplace_back(static_cast<float>(x - cell.x), static_cast<float>(y - cell.y), kKeyPointSize,
                                       -1.f, static_cast<float>(score));
        }
    }
}

}  // namespace Retail
