#include "stitch/stitch_utils/affine_links.h"

#include <algorithm>

#include "stitch/stitch_utils/corner_mapping.h"

namespace stitchsdk {
namespace {

constexpr int kGridSide = 5;

// The affine map nearest to H on the grid over [x0, x1] x [y0, y1]; false when fewer than three grid
// points map to finite places.
bool nearestAffine(const cv::Matx33d& H, float x0, float y0, float x1, float y1, cv::Matx33d& affine) {
    cv::Mat1d A(0, 3);
    cv::Mat1d b(0, 2);
    for (int r = 0; r < kGridSide; ++r) {
        for (int c = 0; c < kGridSide; ++c) {
            const cv::Point2f p(x0 + (x1 - x0) * static_cast<float>(c) / (kGridSide - 1),
                                y0 + (y1 - y0) * static_cast<float>(r) / (kGridSide - 1));
            cv::Point2f q;
            if (!mapCorner(H, p, q)) continue;
            A.push_back(cv::Mat1d({1, 3}, {p.x, p.y, 1.0}));
            b.push_back(cv::Mat1d({1, 2}, {q.x, q.y}));
        }
    }
    if (A.rows < 3) return false;
    cv::Mat1d rows;  // 3 x 2: the two top rows of the affine map, as columns
    if (!cv::solve(A, b, rows, cv::DECOMP_SVD)) return false;
    affine = cv::Matx33d(rows(0, 0), rows(1, 0), rows(2, 0), rows(0, 1), rows(1, 1), rows(2, 1), 0, 0, 1);
    return true;
}

}  // namespace

void reduceToAffineLinks(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners) {
    if (corners.size() != 4) return;
    float x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (const cv::Point2f& p : corners) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    for (cv::Mat& H : homographies) {
        if (H.empty() || H.rows != 3 || H.cols != 3 || H.channels() != 1) continue;
        const cv::Matx33d h = toMatx33d(H);
        if (h(2, 0) == 0 && h(2, 1) == 0 && h(2, 2) == 1) continue;  // affine already: kept exactly
        cv::Matx33d affine;
        if (!nearestAffine(h, x0, y0, x1, y1, affine)) continue;
        cv::Mat(affine).convertTo(H, H.type());
    }
}

}  // namespace stitchsdk
