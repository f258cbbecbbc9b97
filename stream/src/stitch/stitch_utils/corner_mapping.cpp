/*
 * Carries points through 3 x 3 matrices in double precision. mapPoint divides without a check and
 * may give infinite values or NaN, while mapCorner refuses such points.
 */
#include "stitch/stitch_utils/corner_mapping.h"

#include <cmath>

#include "pano/invariant.h"

namespace stitchsdk {

std::vector<cv::Point2f> imageCorners(float width, float height) {
    return {{0.f, 0.f}, {width, 0.f}, {width, height}, {0.f, height}};
}

cv::Matx33d toMatx33d(const cv::Mat& m) {
    PANO_ASSERT(m.rows == 3 && m.cols == 3 && m.channels() == 1);
    cv::Matx33d out;
    // The view wraps the storage of out, so the conversion fills it directly.
    cv::Mat view(3, 3, CV_64F, out.val);
    m.convertTo(view, CV_64F);
    return out;
}

namespace {

cv::Vec3d project(const cv::Matx33d& H, const cv::Point2f& p) {
    return H * cv::Vec3d(p.x, p.y, 1.0);
}

}  // namespace

cv::Point2d mapPoint(const cv::Matx33d& H, const cv::Point2f& p) {
    const cv::Vec3d v = project(H, p);
    return {v[0] / v[2], v[1] / v[2]};
}

bool mapCorner(const cv::Matx33d& H, const cv::Point2f& p, cv::Point2f& out) {
    const cv::Vec3d v = project(H, p);
    // The negated comparisons also reject NaN, which fails every ordering test; a third component
    // of 1e-7 is refused here before the division.
    if (!(std::abs(v[2]) >= kMinCornerW)) return false;
    const double x = v[0] / v[2];
    const double y = v[1] / v[2];
    if (!(std::abs(x) <= kMaxLayoutCoordinate && std::abs(y) <= kMaxLayoutCoordinate)) return false;
    out = {static_cast<float>(x), static_cast<float>(y)};
    return true;
}

cv::Matx33d translation(double dx, double dy) {
    return {1, 0, dx, 0, 1, dy, 0, 0, 1};
}

}  // namespace stitchsdk
