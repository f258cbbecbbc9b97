// Size arithmetic of the buffers the bridge reads and writes. Everything is computed in 64 bits,
// so that no product of sizes and strides can wrap around before it is compared with a buffer.
#pragma once

#include <cstdint>
#include <limits>

namespace yuvbridge {

// Largest byte count libyuv can address with its int strides and sizes (also a Java array's limit).
constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max();

// True when `rows` rows of `rowBytes` bytes, `stride` bytes apart, starting `offset` bytes into a
// buffer of `size` bytes, all lie inside it. A stride shorter than a row (negative included) is
// refused: rows would overlap or run backwards out of the buffer.
inline bool planeFits(int64_t size, int64_t offset, int64_t stride, int64_t rowBytes, int64_t rows) {
    if (offset < 0 || offset > size || rowBytes <= 0 || rows <= 0 || stride < rowBytes) return false;
    return stride * (rows - 1) + rowBytes <= size - offset;
}

// A width x height image of `bytesPerPixel`-byte pixels, rows packed, inside `size` bytes.
inline bool holdsPixels(int64_t size, int width, int height, int bytesPerPixel) {
    if (width <= 0 || height <= 0) return false;
    const int64_t bytes = int64_t{width} * height * bytesPerPixel;
    return bytes <= size && bytes <= kMaxBytes;
}

inline bool evenPositive(int width, int height) {
    return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0;
}

// Bytes of a tightly packed YUV 4:2:0 image (even sizes).
inline int64_t yuv420Bytes(int width, int height) {
    return int64_t{width} * height * 3 / 2;
}

// A tightly packed YUV 4:2:0 image of these sizes (which must be even) inside `size` bytes.
inline bool holdsYuv420(int64_t size, int width, int height) {
    return evenPositive(width, height) && yuv420Bytes(width, height) <= size && yuv420Bytes(width, height) <= kMaxBytes;
}

// libyuv's FilterMode: none, linear, bilinear, box.
inline bool isFilterMode(int filter) {
    return filter >= 0 && filter <= 3;
}

// Where the planes of an I420 image with the given strides lie: Y at 0, U after yStride * height
// bytes, V after uStride * height / 2 more.
struct I420Layout {
    int yStride;
    int uStride;
    int vStride;
    int64_t uOffset;
    int64_t vOffset;
};

inline I420Layout stridedI420(int yStride, int uStride, int vStride, int height) {
    const int64_t uOffset = int64_t{yStride} * height;
    return {yStride, uStride, vStride, uOffset, uOffset + int64_t{uStride} * (height / 2)};
}

inline bool fitsI420(const I420Layout& layout, int64_t size, int width, int height) {
    return evenPositive(width, height) && planeFits(size, 0, layout.yStride, width, height) &&
           planeFits(size, layout.uOffset, layout.uStride, width / 2, height / 2) &&
           planeFits(size, layout.vOffset, layout.vStride, width / 2, height / 2);
}

// The planes of a tightly packed I420 image, or of a YV12 one when swapUV (V first).
template <typename T>
struct Planes420 {
    T* y;
    T* u;
    T* v;
};

template <typename T>
Planes420<T> planes420(T* data, int width, int height, bool swapUV) {
    const int64_t lumaBytes = int64_t{width} * height;
    T* first = data + lumaBytes;
    T* second = first + lumaBytes / 4;
    return swapUV ? Planes420<T>{data, second, first} : Planes420<T>{data, first, second};
}

}  // namespace yuvbridge
