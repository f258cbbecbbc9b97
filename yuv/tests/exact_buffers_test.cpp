// Every bridge function, run on buffers of exactly the size its arguments call for, for frames that
// are square, wide, tall and minimal. Under the sanitizer build any byte read or written outside a
// buffer fails the test; in every build a function that refuses a valid call does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "yuvbridge/yuv_bridge.h"

namespace yuvbridge {
namespace {

struct Size {
    int width;
    int height;
};

std::string name(const testing::TestParamInfo<Size>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

std::vector<uint8_t> buffer(int64_t bytes) {
    std::vector<uint8_t> b(static_cast<size_t>(bytes));
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
    return b;
}

ConstBytes in(const std::vector<uint8_t>& b) {
    return {b.data(), static_cast<int64_t>(b.size())};
}

Bytes out(std::vector<uint8_t>& b) {
    return {b.data(), static_cast<int64_t>(b.size())};
}

class ExactBuffers : public testing::TestWithParam<Size> {
protected:
    int w = GetParam().width;
    int h = GetParam().height;
    int64_t yuvBytes = int64_t{w} * h * 3 / 2;
};

TEST_P(ExactBuffers, PackedConversions) {
    for (const auto& [format, bpp] : {std::pair{0x04000040, 4},
                                      {0x04000041, 4},
                                      {0x04000042, 4},
                                      {0x04000043, 4},
                                      {0x03000034, 3},
                                      {0x02000025, 2}}) {
        SCOPED_TRACE(format & 0xf);
        std::vector<uint8_t> packed = buffer(int64_t{w} * h * bpp);
        std::vector<uint8_t> yuv = buffer(yuvBytes);
        EXPECT_EQ(kOk, RgbaToI420(format, in(packed), out(yuv), w, h));
        EXPECT_EQ(kOk, I420ToRgba(format, in(yuv), out(packed), w, h));
        // Padded rows: the last row of each plane still ends exactly at the end of its buffer.
        const int yStride = w + 3, uStride = w / 2 + 1, vStride = w / 2 + 5, packedStride = w * bpp + 7;
        std::vector<uint8_t> padded =
            buffer(int64_t{yStride} * h + int64_t{uStride} * (h / 2) + int64_t{vStride} * (h / 2 - 1) + w / 2);
        std::vector<uint8_t> paddedPacked = buffer(int64_t{packedStride} * (h - 1) + int64_t{w} * bpp);
        EXPECT_EQ(kOk, RgbaToI420WithStride(format, in(paddedPacked), packedStride, out(padded), yStride, uStride,
                                            vStride, w, h));
        EXPECT_EQ(kOk, I420ToRgbaWithStride(format, in(padded), yStride, uStride, vStride, out(paddedPacked),
                                            packedStride, w, h));
    }
    std::vector<uint8_t> argb = buffer(int64_t{w} * h * 4);
    std::vector<uint8_t> nv21 = buffer(yuvBytes);
    EXPECT_EQ(kOk, RgbaToNV21(in(argb), out(nv21), w, h));
}

TEST_P(ExactBuffers, YuvConversionsAndScaling) {
    std::vector<uint8_t> a = buffer(yuvBytes);
    std::vector<uint8_t> b = buffer(yuvBytes);
    for (bool swapUV : {false, true}) {
        EXPECT_EQ(kOk, I420ToNV21(in(a), out(b), w, h, swapUV));
        EXPECT_EQ(kOk, NV21ToI420(in(b), out(a), w, h, swapUV));
    }
    for (const Size& to : {Size{2, 2}, Size{w * 2, h}, Size{w, h * 2 + 2}}) {
        std::vector<uint8_t> scaled = buffer(int64_t{to.width} * to.height * 3 / 2);
        std::vector<uint8_t> scaledPacked = buffer(int64_t{to.width} * to.height * 4);
        std::vector<uint8_t> packed = buffer(int64_t{w} * h * 4);
        for (int filter = 0; filter <= 3; ++filter) {
            SCOPED_TRACE(filter);
            EXPECT_EQ(kOk, NV21Scale(in(a), w, h, out(scaled), to.width, to.height, filter));
            EXPECT_EQ(kOk, I420Scale(in(a), w, h, out(scaled), to.width, to.height, filter, filter % 2 == 1));
            EXPECT_EQ(kOk, RgbaScale(0x04000040, in(packed), w, h, out(scaledPacked), to.width, to.height, filter));
        }
    }
}

TEST_P(ExactBuffers, Rotations) {
    std::vector<uint8_t> packed = buffer(int64_t{w} * h * 4);
    std::vector<uint8_t> turned = buffer(int64_t{w} * h * 4);
    std::vector<uint8_t> nv21 = buffer(yuvBytes);
    std::vector<uint8_t> dst = buffer(yuvBytes);
    for (int degrees : {0, 90, 180, 270, 45}) {
        SCOPED_TRACE(degrees);
        EXPECT_EQ(kOk, ArgbRotate(in(packed), out(turned), w, h, degrees));
        if (degrees != 45) {
            EXPECT_EQ(kOk, RotateNV21(in(nv21), w, h, out(dst), degrees));
        }
    }
    for (int rotation : {0, 1, 2}) {
        EXPECT_EQ(kOk, NV21ToI420Rotate(in(nv21), w, h, out(dst), rotation, rotation == 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, ExactBuffers,
                         testing::Values(Size{2, 2}, Size{6, 4}, Size{4, 6}, Size{64, 2}, Size{2, 64}, Size{34, 18}),
                         name);

}  // namespace
}  // namespace yuvbridge
