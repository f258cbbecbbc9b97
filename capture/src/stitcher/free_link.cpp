#include "stitcher/free_link.h"

#include <algorithm>
#include <limits>

#include "pano/nearest_affine.h"
#include "pose/pose.h"
#include "utils/utils.h"

namespace Retail {

cv::Matx33d squareOnView(const Frame& shot, const Frame& first, const Camera& camera) {
    Pose rotation;
    rotation.r[0] = Utils::deltaRadians(shot.sensorPose.r[0], first.sensorPose.r[0]);
    rotation.r[1] = shot.sensorPose.r[1];
    rotation.r[2] = shot.sensorPose.r[2];
    const Pose squareOn;
    return cv::Matx33d(Utils::findAbsoluteHomography(rotation, camera, squareOn));
}

cv::Matx33d freeModeLink(const cv::Matx33d& alignment, const cv::Matx33d& previousView, const cv::Matx33d& view,
                         const Camera& camera) {
    const cv::Matx33d squareOnAlignment = previousView * alignment * view.inv();
    // The square-on view of the shot: the box around its corners.
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const cv::Point& corner : camera.getCorners(nullptr)) {
        const cv::Vec3d q = view * cv::Vec3d(corner.x, corner.y, 1);
        x0 = std::min(x0, q[0] / q[2]);
        x1 = std::max(x1, q[0] / q[2]);
        y0 = std::min(y0, q[1] / q[2]);
        y1 = std::max(y1, q[1] / q[2]);
    }
    cv::Matx33d affine;
    if (!pano::nearestAffine(squareOnAlignment, x0, y0, x1, y1, affine)) return alignment;
    return previousView.inv() * affine * view;
}

}  // namespace Retail
