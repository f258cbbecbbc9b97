/*
 * Keeps a pose as six doubles in one vector, r pointing at the first three and t at the last
 * three.
 */
#include "pose/pose.h"

#include <algorithm>

#include "pano/invariant.h"

namespace Retail {

Pose::Pose() : r(nullptr), t(nullptr), mData(6, 0.0) {
    r = mData.data();
    t = mData.data() + 3;
}

void Pose::copyTo(Pose& dst) const {
    PANO_ASSERT(mData.size() == 6 && dst.mData.size() == 6);
    if (&dst == this) return;
    // Copies values only, so dst.r and dst.t keep pointing into dst's own vector.
    std::copy(mData.begin(), mData.end(), dst.mData.begin());
}

void Pose::reset() {
    std::fill(mData.begin(), mData.end(), 0.0);
}

Json Pose::toJson() const {
    return Json::array(mData.begin(), mData.end());
}

}  // namespace Retail
