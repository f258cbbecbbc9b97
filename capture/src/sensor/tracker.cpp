/*
 * Copies the sensor's latest angles into each preview frame and accepts or refuses the frame by
 * its tilt.
 */
#include "sensor/tracker.h"

#include <cmath>

#include "utils/utils.h"

namespace Retail {

Tracker::Tracker(const StitchConfig* config) : mConfig(config), mSensor(cv::makePtr<Sensor>(config)) {}

void Tracker::reset() {}

void Tracker::updateSensor(const float* values) {
    mSensor->update(values);
}

StitchError Tracker::update(Frame* frame) {
    if (frame->isKeyFrame) return StitchError::Ok;
    double* r = frame->sensorPose.r;
    // Written before the checks, so a refused frame carries the angles too.
    mSensor->get(r);
    if (!std::isfinite(r[0]) || !std::isfinite(r[1]) || !std::isfinite(r[2])) return StitchError::InvalidOrientation;
    // The angles are radians and the limits degrees; yaw, r[0], has no limit.
    const bool pitchOk = std::abs(Utils::rad2deg(r[1])) <= mConfig->maxPitch;
    const bool rollOk = std::abs(Utils::rad2deg(r[2])) <= mConfig->maxRoll;
    return pitchOk && rollOk ? StitchError::Ok : StitchError::InvalidOrientation;
}

}  // namespace Retail
