// Sensor readings and the orientation and distance checks that guide the operator.

#include <climits>

#include <opencv2/core/utility.hpp>

#include "pano/invariant.h"
#include "stitcher/logger.h"
#include "stitcher/stitcher.h"
#include "utils/utils.h"

namespace Retail {

void Stitcher::updateSensor(const float* values) {
    updateSensor(values, INT_MAX);
}

void Stitcher::updateSensor(const float* values, int count) {
    PANO_ASSERT(values);
    std::lock_guard<std::mutex> lock(mTrackerMutex);
    // The configuration decides how many values a reading has; a shorter one cannot be read.
    if (count < (mConfig.hasGyroscope ? 9 : 3)) return;
    if (mConfig.recordMode && mTaskStarted) {
        const int64_t t = cv::getTickCount();
        const auto logger = Logger::get();
        const float* v = values;
        if (logger && mConfig.hasGravity)
            logger->info("GRAVITY_SENSOR_VALUE = {} {:.6f} {:.6f} {:.6f}", t, v[0], v[1], v[2]);
        if (logger && mConfig.hasGyroscope)
            logger->info("GYROSCOPE_SENSOR_VALUE = {} {:.6f} {:.6f} {:.6f} {:.6f} {:.6f} {:.6f} {:.6f} {:.6f} {:.6f}",
                         t, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    }
    if (mTracker) mTracker->updateSensor(values);
}

// The homography model puts the frame centre at x = cx - f tan(yaw): a positive yaw deviation means
// the view has turned left and the operator must turn right; a positive roll means the phone has
// turned counter-clockwise and must turn clockwise. Pitch deviations below the row's pitch mean
// the view points too low.
StitchError Stitcher::checkOrientation(const Frame* frame, const double* rowPitch) const {
    const double* r = frame->pose.r;
    const double yaw = Utils::deltaRadians(r[0], mPlanePose.r[0]);
    const double maxYaw = Utils::deg2rad(mConfig.maxYawDeviation);
    if (yaw > maxYaw) return StitchError::TurnRight;
    if (yaw < -maxYaw) return StitchError::TurnLeft;
    if (rowPitch) {
        const double pitch = Utils::deltaRadians(r[1], *rowPitch);
        const double maxPitch = Utils::deg2rad(mConfig.maxPitchDeviation);
        if (pitch < -maxPitch) return StitchError::TurnTop;
        if (pitch > maxPitch) return StitchError::TurnBottom;
    }
    const double roll = Utils::deltaRadians(r[2], 0);
    const double maxRoll = Utils::deg2rad(mConfig.maxRollDeviation);
    if (roll > maxRoll) return StitchError::TurnClockwise;
    if (roll < -maxRoll) return StitchError::TurnCounterClockwise;
    return StitchError::Ok;
}

StitchError Stitcher::checkPosition(const Frame* frame) const {
    const double z = frame->pose.t[2];
    if (z < -mConfig.maxDistanceDeviation) return StitchError::TooFar;
    if (z > mConfig.maxDistanceDeviation) return StitchError::TooClose;
    return StitchError::Ok;
}

}  // namespace Retail
