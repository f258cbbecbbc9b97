#pragma once

#include <vector>

#include "json/json.h"

namespace Retail {

// Pose of the phone relative to the shelf plane: r = yaw, pitch, roll in radians (yaw relative to
// the plane's yaw); t = horizontal and vertical offset and change of distance (positive is closer,
// the plane is at 1 - t[2]), in units of the camera-to-plane distance.
class Pose {
public:
    Pose();
    // r and t point into mData, so a member-wise copy would alias the source: copy with copyTo.
    Pose(const Pose&) = delete;
    Pose& operator=(const Pose&) = delete;

    void copyTo(Pose& dst) const;
    void reset();
    // [r0, r1, r2, t0, t1, t2]
    Json toJson() const;

    double* r;
    double* t;
    std::vector<double> mData;
};

}  // namespace Retail
