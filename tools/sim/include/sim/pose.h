// Pose of the phone in front of the shelf, in the guided capture engine's model.
#pragma once

#include <opencv2/core.hpp>

namespace sim {

struct Camera;

// Angles in radians, positions in units of the shooting distance (the distance of the first
// frame to the shelf). The shelf frame has x along the shelf to the right, y down and z into
// the shelf; a zero pose looks square onto the shelf from the sweep's starting point.
struct Pose {
    double yaw = 0;    // positive turns the camera to the left
    double pitch = 0;  // positive tilts the camera up
    double roll = 0;   // positive turns the phone counter-clockwise as the operator sees it
    double x = 0;      // offset along the shelf, to the right
    double y = 0;      // offset across the shelf, downwards
    double z = 0;      // change of distance, positive is closer: the shelf is at 1 - z
};

// Camera-to-shelf rotation R = Ry(-yaw) * Rx(pitch) * Rz(-roll), entry for entry the capture
// engine's eulerAnglesToRotationMatrix.
cv::Matx33d rotationFromEuler(double yaw, double pitch, double roll);

// Homography from the pixels of a camera at `pose` to the pixels of the same camera at the zero
// pose: K * T * R * K^-1 with T = [1 - z, 0, x; 0, 1 - z, y; 0, 0, 1].
cv::Matx33d poseHomography(const Pose& pose, const Camera& camera);

}  // namespace sim
