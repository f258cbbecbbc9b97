// NV21 to and from planar YUV 4:2:0.
#include <libyuv/convert.h>
#include <libyuv/convert_from.h>

#include "layout.h"
#include "yuvbridge/yuv_bridge.h"

namespace yuvbridge {

// Unpadded rows throughout: with swapUV the V plane is read first. For 4x2, luma fills bytes 0-7,
// then U sits at 8 and V at 10, or V at 8 and U at 10 when swapped.
int I420ToNV21(ConstBytes i420, Bytes nv21, int width, int height, bool swapUV) {
    if (!holdsYuv420(i420.size, width, height) || !holdsYuv420(nv21.size, width, height)) return kInvalid;
    const Planes420<const uint8_t> src = planes420(i420.data, width, height, swapUV);
    return libyuv::I420ToNV21(src.y, width, src.u, width / 2, src.v, width / 2, nv21.data, width,
                              nv21.data + int64_t{width} * height, width, width, height);
}

int NV21ToI420(ConstBytes nv21, Bytes i420, int width, int height, bool swapUV) {
    // Sizes must be even, so the width / 2 chroma strides below are exact.
    if (!holdsYuv420(nv21.size, width, height) || !holdsYuv420(i420.size, width, height)) return kInvalid;
    // Here swapUV picks which chroma plane is written first.
    const Planes420<uint8_t> dst = planes420(i420.data, width, height, swapUV);
    return libyuv::NV21ToI420(nv21.data, width, nv21.data + int64_t{width} * height, width, dst.y, width, dst.u,
                              width / 2, dst.v, width / 2, width, height);
}

}  // namespace yuvbridge
