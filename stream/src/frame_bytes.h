// How many bytes a camera frame of an interface record's format and sides occupies, and the largest side a
// frame may have.
#pragma once

#include <cstddef>
#include <cstdint>

namespace stitchsdk {

// Sides above this are refused as absurd for a camera frame. Below it every size the engine computes from a
// side fits an int: the rows of an NV21 buffer (height x 3 / 2), a BGR row's bytes (width x 3) and the
// pixels of a frame (16384 x 16384, below 2^31).
inline constexpr int32_t kMaxFrameSide = 16384;

// width x height x 3 / 2 for NV21 (0) and NV12 (1), x 3 for packed BGR (4), computed in 64 bits; 0 for any other
// format or a side that is not positive.
inline size_t frameBufferBytes(int32_t format, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    switch (format) {
        case 0:
        case 1:
            return pixels * 3 / 2;
        case 4:
            return pixels * 3;
        default:
            return 0;
    }
}

}  // namespace stitchsdk
