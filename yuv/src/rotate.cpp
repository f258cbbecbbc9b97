// Rotation of 4-byte packed and NV21 images, clockwise.
#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/rotate.h>
#include <libyuv/rotate_argb.h>

#include "layout.h"
#include "scratch.h"
#include "yuvbridge/yuv_bridge.h"

namespace yuvbridge {

namespace {

// Exact match only: -90 and 360 fail. RotateNV21 depends on this before it casts degrees to
// libyuv's RotationMode.
bool isRightAngle(int degrees) {
    return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270;
}

// True for the turns that exchange width and height, and so change the output row length.
bool turnsSideways(int degrees) {
    return degrees == 90 || degrees == 270;
}

using PlaneRotation = void (*)(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height);
// Splits interleaved pairs into two planes while rotating: the first byte of each pair goes to dstA.
using PairRotation = void (*)(const uint8_t* src, int srcStride, uint8_t* dstA, int dstStrideA, uint8_t* dstB,
                              int dstStrideB, int width, int height);

// Keeps the luma and chroma functions of one turn together, so that both parts of a frame are
// rotated by the same angle.
struct Rotation {
    PlaneRotation luma;
    PairRotation chroma;
};

// By rotation index: 90, 180, 270 degrees.
constexpr Rotation kRotations[] = {
    {libyuv::RotatePlane90, libyuv::SplitRotateUV90},
    {libyuv::RotatePlane180, libyuv::SplitRotateUV180},
    {libyuv::RotatePlane270, libyuv::SplitRotateUV270},
};

}  // namespace

int ArgbRotate(ConstBytes src, Bytes dst, int width, int height, int degrees) {
    // Turning an image does not change its byte count, so width x height is the right check for
    // dst too. It also keeps both width * 4 and height * 4 within int.
    if (!holdsPixels(src.size, width, height, 4) || !holdsPixels(dst.size, width, height, 4)) return kInvalid;
    // An unsupported angle such as 45 becomes 0, which copies the image unturned.
    const int mode = turnsSideways(degrees) || degrees == 180 ? degrees : 0;
    // Strides are in bytes: a 4x2 image turned by 90 degrees is 2 pixels wide, so its rows take 8
    // bytes where the source's take 16.
    const int dstStride = (turnsSideways(mode) ? height : width) * 4;
    return libyuv::ARGBRotate(src.data, width * 4, dst.data, dstStride, width, height,
                              static_cast<libyuv::RotationMode>(mode));
}

int NV21ToI420Rotate(ConstBytes nv21, int width, int height, Bytes i420, int rotation, bool swapUV) {
    // The range check must come before kRotations is indexed below.
    if (rotation < 0 || rotation > 2 || !holdsYuv420(nv21.size, width, height) ||
        !holdsYuv420(i420.size, width, height)) {
        return kInvalid;
    }
    const Rotation& rotate = kRotations[rotation];
    // Index 1 is the half turn, which keeps the row length. A 6x4 frame gives rows of 6 bytes
    // there, and rows of 4 for the quarter turns.
    const int dstYStride = rotation == 1 ? width : height;
    // The V samples (first of each NV21 pair) land in the first chroma plane unless swapUV.
    const Planes420<uint8_t> dst = planes420(i420.data, width, height, !swapUV);
    rotate.luma(nv21.data, width, i420.data, dstYStride, width, height);
    // Width and height count chroma pairs, not bytes: a 6x4 frame has 2 rows of 3 pairs, while the
    // source stride stays 6 bytes.
    rotate.chroma(nv21.data + int64_t{width} * height, width, dst.v, dstYStride / 2, dst.u, dstYStride / 2, width / 2,
                  height / 2);
    // The rotation functions return nothing, so the checks above are the only way to fail.
    return kOk;
}

// Through I420 in scratch memory. 0 and 180 degrees keep width x height; 90 and 270 give height x width.
int RotateNV21(ConstBytes src, int width, int height, Bytes dst, int degrees) {
    if (!isRightAngle(degrees) || !holdsYuv420(src.size, width, height) || !holdsYuv420(dst.size, width, height)) {
        return kInvalid;
    }
    const int64_t frameBytes = yuv420Bytes(width, height);
    // One block holds two frames: the unturned I420 image first, the turned one frameBytes later.
    // It is freed on every return.
    const Scratch scratch = allocateScratch(2 * frameBytes);
    if (!scratch) return kInvalid;
    const int outWidth = turnsSideways(degrees) ? height : width;
    const int outHeight = turnsSideways(degrees) ? width : height;
    const Planes420<uint8_t> upright = planes420(scratch.get(), width, height, false);
    const Planes420<uint8_t> turned = planes420(scratch.get() + frameBytes, outWidth, outHeight, false);
    int status = libyuv::NV21ToI420(src.data, width, src.data + int64_t{width} * height, width, upright.y, width,
                                    upright.u, width / 2, upright.v, width / 2, width, height);
    if (status == kOk) {
        status = libyuv::I420Rotate(upright.y, width, upright.u, width / 2, upright.v, width / 2, turned.y, outWidth,
                                    turned.u, outWidth / 2, turned.v, outWidth / 2, width, height,
                                    static_cast<libyuv::RotationMode>(degrees));
    }
    if (status == kOk) {
        // Only this step writes to dst, so a failure in an earlier one leaves it untouched. The
        // chroma offset may use width * height because outWidth * outHeight is the same product.
        status = libyuv::I420ToNV21(turned.y, outWidth, turned.u, outWidth / 2, turned.v, outWidth / 2, dst.data,
                                    outWidth, dst.data + int64_t{width} * height, outWidth, outWidth, outHeight);
    }
    return status;
}

}  // namespace yuvbridge
