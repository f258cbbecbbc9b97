/*
 * Builds a pinhole camera from an image size, with the principal point in the middle, and projects
 * its centre and corners through an optional homography. init() sets the fields and both matrices
 * together, so a change of focal or centre must go through it to keep them consistent.
 */
#include "pose/camera.h"

#include <cmath>
#include <cstdint>

#include "utils/utils.h"

namespace Retail {

namespace {

double focalOf(int w, int h) {
    // The geometric mean of the sides, so 1600 x 900 gives 1200; the 64-bit product cannot
    // overflow int.
    return std::sqrt(static_cast<double>(int64_t{w} * h));
}

}  // namespace

Camera::Camera(const StitchConfig* config) : Camera(config->width, config->height) {}

Camera::Camera(int w, int h) : focal(0), cx(0), cy(0) {
    init(0.5 * w, 0.5 * h, focalOf(w, h));
}

void Camera::init(double cx_, double cy_, double focal_) {
    cx = cx_;
    cy = cy_;
    focal = focal_;
    mK = (cv::Mat_<double>(3, 3) << focal, 0, cx, 0, focal, cy, 0, 0, 1);
    mInvK = (cv::Mat_<double>(3, 3) << 1 / focal, 0, -cx / focal, 0, 1 / focal, -cy / focal, 0, 0, 1);
}

const cv::Mat& Camera::getK() const {
    return mK;
}

const cv::Mat& Camera::getInvK() const {
    return mInvK;
}

cv::Point2d Camera::getCenter(const double* H) const {
    // Truncated to whole pixels before projecting: a width of 641 gives x = 320.
    cv::Point c(static_cast<int>(cx), static_cast<int>(cy));
    if (H) Utils::projectPoint(c, c, H);
    return cv::Point2d(c.x, c.y);
}

std::vector<cv::Point> Camera::getCorners(const double* H) const {
    const int w = static_cast<int>(2 * cx);
    const int h = static_cast<int>(2 * cy);
    std::vector<cv::Point> corners = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    if (H) {
        for (auto& p : corners) Utils::projectPoint(p, p, H);
    }
    return corners;
}

Json Camera::toJson() const {
    return Json::object{{"focal", focal}, {"cx", cx}, {"cy", cy}};
}

}  // namespace Retail
