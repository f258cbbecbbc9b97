// Scaling of NV21, I420 and 4-byte packed images.
#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include "layout.h"
#include "packed_format.h"
#include "scratch.h"
#include "yuvbridge/yuv_bridge.h"

namespace yuvbridge {

// libyuv scales planar images only: NV21 goes through I420 on both sides.
int NV21Scale(ConstBytes src, int srcWidth, int srcHeight, Bytes dst, int dstWidth, int dstHeight, int filter) {
    // Both frames must have even, positive sizes, which also ensures that the scratch sizes below
    // are positive and the halved chroma sizes exact.
    if (!isFilterMode(filter) || !holdsYuv420(src.size, srcWidth, srcHeight) ||
        !holdsYuv420(dst.size, dstWidth, dstHeight)) {
        return kInvalid;
    }
    // The frames differ in size, so each gets its own block. Enlarging 4x4 to 8x8 takes 24 bytes
    // for the source copy and 96 for the result; both are freed on return.
    const Scratch from = allocateScratch(yuv420Bytes(srcWidth, srcHeight));
    const Scratch to = allocateScratch(yuv420Bytes(dstWidth, dstHeight));
    if (!from || !to) return kInvalid;
    const Planes420<uint8_t> s = planes420(from.get(), srcWidth, srcHeight, false);
    const Planes420<uint8_t> d = planes420(to.get(), dstWidth, dstHeight, false);
    // Separates the interleaved chroma into the U and V planes that I420Scale needs.
    int status = libyuv::NV21ToI420(src.data, srcWidth, src.data + int64_t{srcWidth} * srcHeight, srcWidth, s.y,
                                    srcWidth, s.u, srcWidth / 2, s.v, srcWidth / 2, srcWidth, srcHeight);
    if (status == kOk) {
        // The cast relies on isFilterMode having limited filter to 0-3.
        status = libyuv::I420Scale(s.y, srcWidth, s.u, srcWidth / 2, s.v, srcWidth / 2, srcWidth, srcHeight, d.y,
                                   dstWidth, d.u, dstWidth / 2, d.v, dstWidth / 2, dstWidth, dstHeight,
                                   static_cast<libyuv::FilterMode>(filter));
    }
    if (status == kOk) {
        // dst is first written here, after scaling has succeeded, so an earlier failure leaves it
        // as it was.
        status = libyuv::I420ToNV21(d.y, dstWidth, d.u, dstWidth / 2, d.v, dstWidth / 2, dst.data, dstWidth,
                                    dst.data + int64_t{dstWidth} * dstHeight, dstWidth, dstWidth, dstHeight);
    }
    return status;
}

int I420Scale(ConstBytes src, int srcWidth, int srcHeight, Bytes dst, int dstWidth, int dstHeight, int filter,
              bool swapUV) {
    if (!isFilterMode(filter) || !holdsYuv420(src.size, srcWidth, srcHeight) ||
        !holdsYuv420(dst.size, dstWidth, dstHeight)) {
        return kInvalid;
    }
    // The source is read with U first; swapUV only changes the order written. For a 4x4
    // destination, U goes to byte 16 and V to 20, or the other way round when swapped.
    const Planes420<const uint8_t> s = planes420(src.data, srcWidth, srcHeight, false);
    const Planes420<uint8_t> d = planes420(dst.data, dstWidth, dstHeight, swapUV);
    // Needs no scratch memory, since the planes are already separate.
    return libyuv::I420Scale(s.y, srcWidth, s.u, srcWidth / 2, s.v, srcWidth / 2, srcWidth, srcHeight, d.y, dstWidth,
                             d.u, dstWidth / 2, d.v, dstWidth / 2, dstWidth, dstHeight,
                             static_cast<libyuv::FilterMode>(filter));
}

// ARGBScale moves whole 4-byte pixels, so any 4-byte channel order scales the same way; other
// pixel sizes would be read as the wrong number of bytes per row.
int RgbaScale(int format, ConstBytes src, int srcWidth, int srcHeight, Bytes dst, int dstWidth, int dstHeight,
              int filter) {
    constexpr int kPixelBytes = 4;
    // A format of 0x04000040 states 4 in bits 24-27 and passes; 0x03000034 states 3 and is
    // refused. Odd sizes are accepted, as there is no chroma to halve.
    if (scaleBytesPerPixel(format) != kPixelBytes || !isFilterMode(filter) ||
        !holdsPixels(src.size, srcWidth, srcHeight, kPixelBytes) ||
        !holdsPixels(dst.size, dstWidth, dstHeight, kPixelBytes)) {
        return kInvalid;
    }
    // Strides are in bytes but widths in pixels; holdsPixels has already bounded the products, so
    // they fit in int.
    return libyuv::ARGBScale(src.data, srcWidth * kPixelBytes, srcWidth, srcHeight, dst.data, dstWidth * kPixelBytes,
                             dstWidth, dstHeight, static_cast<libyuv::FilterMode>(filter));
}

}  // namespace yuvbridge
