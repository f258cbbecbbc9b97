// Float-to-int conversions of the snap stitcher: truncation toward zero, as a C cast does, but
// defined for every input. A value outside the int32 range is clamped to it and NaN gives 0, where
// the cast would be undefined behaviour.
#pragma once

#include <cmath>
#include <limits>

namespace SNP {

inline int truncToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

}  // namespace SNP
