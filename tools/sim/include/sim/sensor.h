// Motion sensor readings a phone reports for a pose.
#pragma once

#include <array>

#include "sim/pose.h"

namespace sim {

constexpr double kStandardGravity = 9.80665;

// What an Android phone reports, in its device axes (x right along the screen held in portrait,
// y up along the screen, z out of the screen towards the operator):
// - rotation: the rotation-vector sensor's 3 x 3 matrix, row-major, device -> world (east, north,
//   up), as SensorManager.getRotationMatrixFromVector gives it;
// - gravity: the gravity sensor's vector in m/s^2, pointing up ((0, 9.81, 0) held upright).
// The operator faces west, so the square-on view has heading 0 and the capture engine's decoding
// (yaw = atan2(v5, v2), pitch = -asin(v8), roll = atan2(v6, v7); from gravity
// pitch = -asin(gz / n), roll = atan2(gx / n, gy / n)) returns the pose's own angles.
struct SensorReading {
    std::array<float, 9> rotation{};
    std::array<float, 3> gravity{};
};

SensorReading sensorReadingFor(const Pose& pose);

}  // namespace sim
