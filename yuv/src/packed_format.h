// The packed pixel formats the bridge converts to and from I420, selected by the bits of `format`.
#pragma once

#include <cstdint>

namespace yuvbridge {

using ToI420 = int (*)(const uint8_t* packed, int packedStride, uint8_t* y, int yStride, uint8_t* u, int uStride,
                       uint8_t* v, int vStride, int width, int height);
using FromI420 = int (*)(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v, int vStride,
                         uint8_t* packed, int packedStride, int width, int height);

struct PackedFormat {
    int bytesPerPixel;  // the real size of one pixel in memory
    ToI420 toI420;
    FromI420 fromI420;
};

// The format selected by bits 0-3, or null when the index names none.
const PackedFormat* packedFormat(int format);

// Bytes per pixel given by bits 4-7 (packed conversions) and by bits 24-27 (RgbaScale).
inline int declaredBytesPerPixel(int format) {
    return (format >> 4) & 0xf;
}

inline int scaleBytesPerPixel(int format) {
    return (format >> 24) & 0xf;
}

}  // namespace yuvbridge
