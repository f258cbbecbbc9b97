#pragma once

namespace Retail {

// The learned 31 x 31 sampling pattern of ORB: 256 point pairs in their standard order, as
// (x, y) offsets from the keypoint. Pair k compares points 2k and 2k + 1.
constexpr int kOrbPatternPoints = 512;
extern const int kOrbPattern31[kOrbPatternPoints][2];

}  // namespace Retail
