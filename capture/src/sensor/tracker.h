#pragma once

#include <opencv2/core.hpp>

#include "frame/frame.h"
#include "sensor/sensor.h"
#include "stitcher/stitch_config.h"
#include "stitcher/stitch_error.h"

namespace Retail {

// Hands the motion sensors' latest angles to each preview frame and refuses frames held too
// steeply for tracking.
class Tracker {
public:
    explicit Tracker(const StitchConfig* config);

    // Per task. The sensor keeps its last reading: zeroing it would give the first frames of the
    // task level angles until the next sensor event.
    void reset();
    // One reading from the application (see Sensor); may come from another thread.
    void updateSensor(const float* values);
    // Copies the sensor's angles into the frame's sensorPose.r. 100 when the pitch or roll is beyond
    // maxPitch / maxRoll degrees, or an angle is not finite; otherwise 0. A key frame keeps the
    // sensor pose it was shot with and is always accepted.
    StitchError update(Frame* frame);

private:
    const StitchConfig* mConfig;
    cv::Ptr<Sensor> mSensor;
};

}  // namespace Retail
