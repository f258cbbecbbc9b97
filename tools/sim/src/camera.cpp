/*
 * Pinhole camera for a given image size, and the mapping of points and frame corners through a 3 x
 * 3 homography.
 */
#include "sim/camera.h"

#include <cmath>

namespace sim {

Camera Camera::forImage(int width, int height) {
    Camera c;
    c.width = width;
    c.height = height;
    // The geometric mean of the sides, so turning the image keeps the focal length: 1280 x 960 and
    // 960 x 1280 both give about 1108.5.
    c.focal = std::sqrt(double(width) * double(height));
    c.cx = 0.5 * width;
    c.cy = 0.5 * height;
    return c;
}

cv::Matx33d Camera::K() const {
    return {focal, 0, cx, 0, focal, cy, 0, 0, 1};
}

cv::Matx33d Camera::invK() const {
    return {1 / focal, 0, -cx / focal, 0, 1 / focal, -cy / focal, 0, 0, 1};
}

cv::Point2d mapPoint(const cv::Matx33d& H, const cv::Point2d& p) {
    // H must not send the point to infinity: q[2] is the divisor below.
    const cv::Vec3d q = H * cv::Vec3d(p.x, p.y, 1);
    return {q[0] / q[2], q[1] / q[2]};
}

std::array<cv::Point2d, 4> mapCorners(const cv::Matx33d& H, cv::Size size) {
    const double w = size.width, h = size.height;
    return {mapPoint(H, {0, 0}), mapPoint(H, {w, 0}), mapPoint(H, {w, h}), mapPoint(H, {0, h})};
}

}  // namespace sim
