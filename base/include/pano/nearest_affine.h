// The affine map nearest to a homography over a picture.
//
// A phone that moves along a shelf sees, from one picture to the next, a nearly affine mapping: its
// perspective part comes only from the hand's small turns. Estimated from two pictures, that part is
// mostly noise, and a chain of placements compounds it, each link's error carried by every later
// picture with a lever arm as long as the sweep. The stitchers that chain pictures therefore chain the
// affine map that agrees best with each estimated homography over the picture it moves.
#pragma once

#include <cmath>

#include <opencv2/core.hpp>

namespace pano {

// Least squares on a 5 x 5 grid spanning [x0, x1] x [y0, y1]; grid points that H sends to infinity
// or to non-finite places are left out. False, with affine untouched, when fewer than three remain or
// the fit fails.
inline bool nearestAffine(const cv::Matx33d& H, double x0, double y0, double x1, double y1, cv::Matx33d& affine) {
    constexpr int kGridSide = 5;
    constexpr double kMinW = 1e-9;
    cv::Mat1d A(0, 3);
    cv::Mat1d b(0, 2);
    for (int r = 0; r < kGridSide; ++r) {
        for (int c = 0; c < kGridSide; ++c) {
            const double x = x0 + (x1 - x0) * c / (kGridSide - 1);
            const double y = y0 + (y1 - y0) * r / (kGridSide - 1);
            const cv::Vec3d q = H * cv::Vec3d(x, y, 1);
            if (!(std::abs(q[2]) >= kMinW)) continue;
            const double u = q[0] / q[2], v = q[1] / q[2];
            if (!std::isfinite(u) || !std::isfinite(v)) continue;
            A.push_back(cv::Mat1d({1, 3}, {x, y, 1.0}));
            b.push_back(cv::Mat1d({1, 2}, {u, v}));
        }
    }
    if (A.rows < 3) return false;
    cv::Mat1d rows;  // 3 x 2: the two top rows of the affine map, as columns
    if (!cv::solve(A, b, rows, cv::DECOMP_SVD)) return false;
    affine = cv::Matx33d(rows(0, 0), rows(1, 0), rows(2, 0), rows(0, 1), rows(1, 1), rows(2, 1), 0, 0, 1);
    return true;
}

}  // namespace pano
