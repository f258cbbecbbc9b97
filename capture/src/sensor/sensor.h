#pragma once

#include <mutex>

#include "stitcher/stitch_config.h"

namespace Retail {

// The latest orientation reported by the motion sensors: yaw, pitch and roll in radians. Readings
// arrive on the sensor thread while the tracking thread reads the angles, so both go through one
// mutex and the three angles always belong to the same reading.
//
// A reading is decoded according to the configuration: with hasGyroscope, Android's 3 x 3 rotation
// matrix (device -> world, row-major v0..v8): yaw = atan2(v5, v2), pitch = -asin(v8),
// roll = atan2(v6, v7), in single precision; otherwise the gravity vector (gx, gy, gz): yaw 0,
// pitch = -asin(gz / |g|), roll = atan2(gx / |g|, gy / |g|).
//
// A reading that cannot give angles is dropped and the previous angles stay: one with a value that
// is not finite, or a gravity vector shorter than 1e-3 m/s^2 (no direction). The arguments of asin
// are clamped to [-1, 1], because a unit value rounded in single precision can exceed 1.
class Sensor {
public:
    explicit Sensor(const StitchConfig* config);

    // values: 9 floats with hasGyroscope, else 3.
    void update(const float* values);
    // out: 3 doubles.
    void get(double* out);

private:
    std::mutex mMutex;
    const StitchConfig* mConfig;
    double mAngles[3];
};

}  // namespace Retail
