// Packed pixels to and from YUV 4:2:0.
#include <libyuv/convert_from_argb.h>

#include "layout.h"
#include "packed_format.h"
#include "yuvbridge/yuv_bridge.h"

namespace yuvbridge {

namespace {

// The packed stride derived from the width and the bytes per pixel of bits 4-7, or 0 when those
// bytes per pixel are not the format's own. A smaller value would give a stride shorter than a row,
// which the size checks refuse anyway; a larger one would describe padded rows, a layout that no
// FORMAT_* constant produces. Bits 4-7 exist to state the pixel size, so a format value built by hand
// that states another one is refused as malformed.
int derivedPackedStride(const PackedFormat& packed, int format, int width) {
    if (declaredBytesPerPixel(format) != packed.bytesPerPixel || width <= 0) return 0;
    const int64_t stride = int64_t{width} * packed.bytesPerPixel;
    return stride <= kMaxBytes ? static_cast<int>(stride) : 0;
}

}  // namespace

int RgbaToI420WithStride(int format, ConstBytes packed, int packedStride, Bytes yuv, int yStride, int uStride,
                         int vStride, int width, int height) {
    const PackedFormat* pixels = packedFormat(format);
    const I420Layout layout = stridedI420(yStride, uStride, vStride, height);
    if (pixels == nullptr || !fitsI420(layout, yuv.size, width, height) ||
        !planeFits(packed.size, 0, packedStride, int64_t{width} * pixels->bytesPerPixel, height)) {
        return kInvalid;
    }
    return pixels->toI420(packed.data, packedStride, yuv.data, yStride, yuv.data + layout.uOffset, uStride,
                          yuv.data + layout.vOffset, vStride, width, height);
}

int RgbaToI420(int format, ConstBytes packed, Bytes yuv, int width, int height) {
    const PackedFormat* pixels = packedFormat(format);
    const int packedStride = pixels ? derivedPackedStride(*pixels, format, width) : 0;
    if (packedStride == 0) return kInvalid;
    return RgbaToI420WithStride(format, packed, packedStride, yuv, width, width / 2, width / 2, width, height);
}

int I420ToRgbaWithStride(int format, ConstBytes yuv, int yStride, int uStride, int vStride, Bytes packed,
                         int packedStride, int width, int height) {
    const PackedFormat* pixels = packedFormat(format);
    const I420Layout layout = stridedI420(yStride, uStride, vStride, height);
    if (pixels == nullptr || !fitsI420(layout, yuv.size, width, height) ||
        !planeFits(packed.size, 0, packedStride, int64_t{width} * pixels->bytesPerPixel, height)) {
        return kInvalid;
    }
    return pixels->fromI420(yuv.data, yStride, yuv.data + layout.uOffset, uStride, yuv.data + layout.vOffset, vStride,
                            packed.data, packedStride, width, height);
}

int I420ToRgba(int format, ConstBytes yuv, Bytes packed, int width, int height) {
    const PackedFormat* pixels = packedFormat(format);
    const int packedStride = pixels ? derivedPackedStride(*pixels, format, width) : 0;
    if (packedStride == 0) return kInvalid;
    return I420ToRgbaWithStride(format, yuv, width, width / 2, width / 2, packed, packedStride, width, height);
}

int RgbaToNV21(ConstBytes packed, Bytes nv21, int width, int height) {
    if (!holdsPixels(packed.size, width, height, 4) || !holdsYuv420(nv21.size, width, height)) return kInvalid;
    return libyuv::ARGBToNV12(packed.data, width * 4, nv21.data, width, nv21.data + int64_t{width} * height, width,
                              width, height);
}

}  // namespace yuvbridge
