// Conversions, scaling and rotation of camera buffers, over libyuv.
//
// Flat functions in the style of libyuv: each checks its arguments once at the top and returns
// kOk, or kInvalid without touching any buffer. Every buffer comes with its size in bytes, and a
// call is refused unless every plane it would read or write lies inside its buffer.
//
// YUV 4:2:0 layouts (w x h luma, both even, planes packed one after the other):
//   I420  Y (w*h), U (w*h/4), V (w*h/4)        strides w, w/2, w/2
//   YV12  Y, V, U                               as I420
//   NV21  Y (w*h), interleaved V/U pairs (w*h/2) strides w, w
#pragma once

#include <cstdint>

namespace yuvbridge {

constexpr int kOk = 0;
constexpr int kInvalid = -1;

// A buffer the function reads: `size` bytes at `data`.
struct ConstBytes {
    const uint8_t* data;
    int64_t size;
};

// A buffer the function writes: `size` bytes at `data`.
struct Bytes {
    uint8_t* data;
    int64_t size;
};

// Packed formats: bits 0-3 of `format` select one by index, bits 4-7 give its bytes per pixel
// (used where the packed stride is derived), bits 24-27 the bytes per pixel for RgbaScale.
//   index  libyuv   bytes in memory   bytes per pixel
//   0      ABGR     R, G, B, A        4
//   1      RGBA     A, B, G, R        4
//   2      ARGB     B, G, R, A        4
//   3      BGRA     A, R, G, B        4
//   4      RGB24    B, G, R           3
//   5      RGB565   16-bit 5-6-5      2

// Packed image to I420 with the caller's strides: Y at yuv, U after yStride * height bytes,
// V after uStride * height / 2 more.
int RgbaToI420WithStride(int format, ConstBytes packed, int packedStride, Bytes yuv, int yStride, int uStride,
                         int vStride, int width, int height);
// Packed image to tightly packed I420; the packed stride is width times the bytes per pixel of bits 4-7.
int RgbaToI420(int format, ConstBytes packed, Bytes yuv, int width, int height);
// I420 with the caller's strides (laid out as in RgbaToI420WithStride) to a packed image.
int I420ToRgbaWithStride(int format, ConstBytes yuv, int yStride, int uStride, int vStride, Bytes packed,
                         int packedStride, int width, int height);
// Tightly packed I420 to a packed image; the packed stride is width times the bytes per pixel of bits 4-7.
int I420ToRgba(int format, ConstBytes yuv, Bytes packed, int width, int height);
// libyuv ARGB (B, G, R, A in memory) to Y plus interleaved chroma in the order ARGBToNV12 writes (U, V).
int RgbaToNV21(ConstBytes packed, Bytes nv21, int width, int height);

// I420 (YV12 when swapUV) to NV21.
int I420ToNV21(ConstBytes i420, Bytes nv21, int width, int height, bool swapUV);
// NV21 to I420 (YV12 when swapUV).
int NV21ToI420(ConstBytes nv21, Bytes i420, int width, int height, bool swapUV);

// Scaling; `filter` is libyuv's FilterMode: 0 none, 1 linear, 2 bilinear, 3 box.
int NV21Scale(ConstBytes src, int srcWidth, int srcHeight, Bytes dst, int dstWidth, int dstHeight, int filter);
// I420 to I420, or to YV12 when swapUV.
int I420Scale(ConstBytes src, int srcWidth, int srcHeight, Bytes dst, int dstWidth, int dstHeight, int filter,
              bool swapUV);
// 4-byte pixels of any channel order; bits 24-27 of `format` must say 4 bytes per pixel.
int RgbaScale(int format, ConstBytes src, int srcWidth, int srcHeight, Bytes dst, int dstWidth, int dstHeight,
              int filter);

// 4-byte pixels turned clockwise by 90, 180 or 270 degrees; any other value copies unrotated.
int ArgbRotate(ConstBytes src, Bytes dst, int width, int height, int degrees);
// NV21 to a planar image turned clockwise by 90 (rotation 0), 180 (1) or 270 (2) degrees. The V samples
// go to the first chroma plane (YV12 order) unless swapUV.
int NV21ToI420Rotate(ConstBytes nv21, int width, int height, Bytes i420, int rotation, bool swapUV);
// NV21 turned clockwise by 0, 90, 180 or 270 degrees; 90 and 270 give a height x width frame.
int RotateNV21(ConstBytes src, int width, int height, Bytes dst, int degrees);

}  // namespace yuvbridge
