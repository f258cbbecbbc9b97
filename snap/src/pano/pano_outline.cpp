// Is a picture's outline in the panorama plausible? The tests of a projected quadrilateral.
#include <cmath>

#include "pano/canvas_limits.h"
#include "pano/invariant.h"
#include "pano/pano.h"
#include "polyInterUtils/polygon.h"

namespace SNP {
namespace {

constexpr int kSharpAngle = 30;
constexpr int kMaxAngleSpread = 110;
constexpr double kMaxAreaRatio = 10.0;

}  // namespace

bool Pano::isStrangPolygon(const cv::Mat& m, const cv::Mat& image, const cv::Mat& bestImage) {
    if (m.empty() || image.empty() || bestImage.empty()) return true;
    cv::Mat homography;
    m.convertTo(homography, CV_64F);
    const double c = image.cols, r = image.rows;
    const double corners[4][2] = {{0, 0}, {c, 0}, {c, r}, {0, r}};
    // P0 top-left, P1 top-right, P2 bottom-right, P3 bottom-left, with integer coordinates.
    cv::Point2f p[4];
    for (int k = 0; k < 4; ++k) {
        const cv::Mat proj = homography * (cv::Mat_<double>(3, 1) << corners[k][0], corners[k][1], 1.0);
        PANO_ASSERT(proj.rows == 3 && proj.cols == 1);
        const double z = proj.at<double>(2);
        if (!(z > 0)) return true;
        const double x = std::ceil(proj.at<double>(0) / (z + 0.000001));
        const double y = std::ceil(proj.at<double>(1) / (z + 0.000001));
        if (!(std::abs(x) <= kMaxCorner && std::abs(y) <= kMaxCorner)) return true;
        p[k] = cv::Point2f(float(int(x)), float(int(y)));
    }

    // Corner angles. The largest is tracked only among angles that are not a new smallest.
    int sharp = 0, minAngle = 360, maxAngle = 0;
    for (int k = 0; k < 4; ++k) {
        const cv::Point2f& at = p[k];
        const cv::Point2f& prev = p[(k + 3) % 4];
        const cv::Point2f& next = p[(k + 1) % 4];
        const int angle = calculate_angle(at.x, at.y, prev.x, prev.y, at.x, at.y, next.x, next.y);
        if (angle <= kSharpAngle && ++sharp == 2) return true;
        if (angle < minAngle) {
            minAngle = angle;
        } else if (angle > maxAngle) {
            maxAngle = angle;
        }
    }
    if (maxAngle - minAngle >= kMaxAngleSpread) return true;
    if (isLinesCrossed(p[1].x, p[1].y, p[2].x, p[2].y, p[0].x, p[0].y, p[3].x, p[3].y)) return true;
    if (!isPolygonConvex(p[1].x, p[1].y, p[2].x, p[2].y, p[0].x, p[0].y, p[3].x, p[3].y)) return true;

    // The area of the outline in its own cyclic order: an upright rectangle has its full area.
    CvPoint outline[4];
    for (int k = 0; k < 4; ++k) outline[k] = cvPoint(int(std::lround(p[k].x)), int(std::lround(p[k].y)));
    const double area = computeArea(outline, 4);
    const double limit = kMaxAreaRatio * bestImage.cols * bestImage.rows;
    return !(area > 0 && area < limit);
}

}  // namespace SNP
