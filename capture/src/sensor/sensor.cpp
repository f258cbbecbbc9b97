#include "sensor/sensor.h"

#include <algorithm>
#include <cmath>

namespace Retail {

namespace {

constexpr float kMinGravity = 1e-3f;

bool allFinite(const float* values, int n) {
    return std::all_of(values, values + n, [](float v) { return std::isfinite(v); });
}

// Angles of Android's rotation matrix, in single precision as the sensor gives it.
bool fromRotation(const float* v, double* angles) {
    if (!allFinite(v, 9)) return false;
    angles[0] = std::atan2(v[5], v[2]);
    angles[1] = -std::asin(std::clamp(v[8], -1.0f, 1.0f));
    angles[2] = std::atan2(v[6], v[7]);
    return true;
}

// Pitch and roll of the gravity vector; a phone without a rotation sensor has no heading.
bool fromGravity(const float* g, double* angles) {
    if (!allFinite(g, 3)) return false;
    const float n = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    if (!(n >= kMinGravity) || !std::isfinite(n)) return false;
    const double gx = g[0] / static_cast<double>(n);
    const double gy = g[1] / static_cast<double>(n);
    const double gz = g[2] / static_cast<double>(n);
    angles[0] = 0;
    angles[1] = -std::asin(std::clamp(gz, -1.0, 1.0));
    angles[2] = std::atan2(gx, gy);
    return true;
}

}  // namespace

Sensor::Sensor(const StitchConfig* config) : mConfig(config), mAngles{0, 0, 0} {}

void Sensor::update(const float* values) {
    double angles[3];
    std::lock_guard<std::mutex> lock(mMutex);
    const bool decoded = mConfig->hasGyroscope ? fromRotation(values, angles) : fromGravity(values, angles);
    if (decoded) std::copy(angles, angles + 3, mAngles);
}

void Sensor::get(double* out) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::copy(mAngles, mAngles + 3, out);
}

}  // namespace Retail
