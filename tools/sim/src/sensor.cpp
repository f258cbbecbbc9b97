#include "sim/sensor.h"

namespace sim {
namespace {

// Device axes expressed in the camera axes of the upright frame (x right, y down, z along the
// view): the back camera looks along the device's -z.
const cv::Matx33d kDeviceToCamera(1, 0, 0, 0, -1, 0, 0, 0, -1);

// Shelf axes (x along the shelf, y down, z into the shelf) expressed in world axes (east, north,
// up) for an operator facing west: into the shelf is west, along the shelf is north.
const cv::Matx33d kShelfToWorld(0, 0, -1, 1, 0, 0, 0, -1, 0);

}  // namespace

SensorReading sensorReadingFor(const Pose& pose) {
    const cv::Matx33d R = kShelfToWorld * rotationFromEuler(pose.yaw, pose.pitch, pose.roll) * kDeviceToCamera;
    SensorReading reading;
    for (int i = 0; i < 9; ++i) reading.rotation[i] = static_cast<float>(R.val[i]);
    // World up in device axes is the last row of the device-to-world rotation.
    for (int i = 0; i < 3; ++i) reading.gravity[i] = static_cast<float>(kStandardGravity * R(2, i));
    return reading;
}

}  // namespace sim
