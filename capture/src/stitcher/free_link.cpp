#include "stitcher/free_link.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pano/nearest_affine.h"
#include "pose/pose.h"
#include "utils/utils.h"

namespace Retail {

namespace {

constexpr double kHeadingProbe = 0.002;  // radians
constexpr double kMaxShelfHeading = 10 * CV_PI / 180;
constexpr int kMinHeadingLinks = 3;

// The affine map nearest to `alignment` between the two square-on views, over the box around the
// square-on view of the shot. False when none can be fitted.
bool squareOnAffine(const cv::Matx33d& alignment, const cv::Matx33d& previousView, const cv::Matx33d& view,
                    const Camera& camera, cv::Matx33d& affine) {
    const cv::Matx33d squareOnAlignment = previousView * alignment * view.inv();
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const cv::Point& corner : camera.getCorners(nullptr)) {
        const cv::Vec3d q = view * cv::Vec3d(corner.x, corner.y, 1);
        x0 = std::min(x0, q[0] / q[2]);
        x1 = std::max(x1, q[0] / q[2]);
        y0 = std::min(y0, q[1] / q[2]);
        y1 = std::max(y1, q[1] / q[2]);
    }
    return pano::nearestAffine(squareOnAlignment, x0, y0, x1, y1, affine);
}

// Whether the affine map moves the image centre more across than up or down.
bool movesAcross(const cv::Matx33d& affine, const Camera& camera) {
    const cv::Vec3d c(camera.cx, camera.cy, 1);
    const cv::Vec3d d = affine * c - c;
    return std::abs(d[0]) >= std::abs(d[1]);
}

// The square-on affine map from shots[k] to shots[k - 1] under the given shelf heading.
bool linkAffine(const std::vector<Frame*>& shots, size_t k, double heading, const Camera& camera, cv::Matx33d& affine) {
    const Frame& first = *shots[0];
    return squareOnAffine(cv::Matx33d(shots[k]->homographyToLastImage),
                          squareOnView(*shots[k - 1], first, heading, camera),
                          squareOnView(*shots[k], first, heading, camera), camera, affine);
}

}  // namespace

cv::Matx33d squareOnView(const Frame& shot, const Frame& first, double shelfHeading, const Camera& camera) {
    Pose rotation;
    rotation.r[0] = Utils::deltaRadians(shot.sensorPose.r[0], first.sensorPose.r[0]) - shelfHeading;
    rotation.r[1] = shot.sensorPose.r[1];
    rotation.r[2] = shot.sensorPose.r[2];
    const Pose squareOn;
    return cv::Matx33d(Utils::findAbsoluteHomography(rotation, camera, squareOn));
}

cv::Matx33d freeModeLink(const cv::Matx33d& alignment, const cv::Matx33d& previousView, const cv::Matx33d& view,
                         const Camera& camera, bool uniformScale) {
    cv::Matx33d affine;
    if (!squareOnAffine(alignment, previousView, view, camera, affine)) return alignment;
    if (uniformScale) {
        // The scale along the shared side of the two pictures, the better measured one, for both axes.
        if (movesAcross(affine, camera))
            affine(0, 0) = affine(1, 1);
        else
            affine(1, 1) = affine(0, 0);
    }
    return previousView.inv() * affine * view;
}

double shelfHeading(const std::vector<Frame*>& shots, const Camera& camera, bool& found) {
    // Seen square on to a shelf turned by h from the view, a shift across the shelf by t makes the
    // scales across and up or down differ by about h t / focal. Least squares over the links that
    // move across, linearised by a probe of the heading.
    double num = 0, den = 0;
    int links = 0;
    for (size_t k = 1; k < shots.size(); ++k) {
        cv::Matx33d at0, probed;
        if (!linkAffine(shots, k, 0, camera, at0) || !linkAffine(shots, k, kHeadingProbe, camera, probed)) continue;
        if (!movesAcross(at0, camera)) continue;
        const double a = at0(0, 0) - at0(1, 1);
        const double d = (probed(0, 0) - probed(1, 1) - a) / kHeadingProbe;
        num += a * d;
        den += d * d;
        ++links;
    }
    const double heading = den > 0 ? -num / den : 0;
    found = links >= kMinHeadingLinks && std::abs(heading) <= kMaxShelfHeading;
    return found ? heading : 0;
}

void chainSquareOn(const std::vector<Frame*>& shots, double shelfHeading, const Camera& camera) {
    const Frame& first = *shots[0];
    for (size_t k = 1; k < shots.size(); ++k) {
        const Frame& previous = *shots[k - 1];
        Frame& shot = *shots[k];
        const cv::Matx33d link =
            freeModeLink(cv::Matx33d(shot.homographyToLastImage), squareOnView(previous, first, shelfHeading, camera),
                         squareOnView(shot, first, shelfHeading, camera), camera, true);
        cv::Mat placement = previous.homographyOfPano * cv::Mat(link);
        if (!Utils::isValidHomography(placement, camera))
            placement = previous.homographyOfPano * shot.homographyToLastImage;
        shot.homographyOfPano = placement;
    }
}

}  // namespace Retail
