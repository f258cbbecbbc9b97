/*
 * Builds the rotation of a pose and, from it, the homography between the posed camera's pixels and
 * those of the zero pose.
 */
#include "sim/pose.h"

#include <cmath>

#include "sim/camera.h"

namespace sim {

cv::Matx33d rotationFromEuler(double yaw, double pitch, double roll) {
    const double sa = std::sin(-yaw), ca = std::cos(-yaw);
    const double sb = std::sin(pitch), cb = std::cos(pitch);
    const double sc = std::sin(-roll), cc = std::cos(-roll);
    return {ca * cc + sb * sa * sc, sb * sa * cc - ca * sc, cb * sa, cb * sc, cb * cc, -sb,
            sb * ca * sc - sa * cc, sa * sc + sb * ca * cc, cb * ca};
}

cv::Matx33d poseHomography(const Pose& pose, const Camera& camera) {
    // Without rotation, x = 0.1 moves the picture's centre by 0.1 focal lengths, and z = 0.2
    // scales the picture by 0.8.
    const cv::Matx33d T(1 - pose.z, 0, pose.x, 0, 1 - pose.z, pose.y, 0, 0, 1);
    return camera.K() * T * rotationFromEuler(pose.yaw, pose.pitch, pose.roll) * camera.invK();
}

}  // namespace sim
