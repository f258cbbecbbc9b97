// Every bridge function, run on buffers of exactly the size its arguments call for, for frames that
// are square, wide, tall and minimal. Each buffer lies flush against an inaccessible page, after its
// end or before its start: a byte read or written outside a buffer faults in every build, also inside
// libyuv's uninstrumented SIMD rows, which AddressSanitizer cannot see. A function that refuses a
// valid call fails too.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "pano/testing/guard_page_buffer.h"
#include "yuvbridge/yuv_bridge.h"

namespace yuvbridge {
namespace {

using pano::testing::GuardPageBuffer;

struct Size {
    int width;
    int height;
};

using Param = std::tuple<Size, GuardPageBuffer::Guard>;

std::string name(const testing::TestParamInfo<Param>& info) {
    const Size size = std::get<0>(info.param);
    const bool after = std::get<1>(info.param) == GuardPageBuffer::Guard::After;
    return std::to_string(size.width) + "x" + std::to_string(size.height) + (after ? "_guardAfter" : "_guardBefore");
}

using Buffer = std::unique_ptr<GuardPageBuffer>;

ConstBytes in(const Buffer& b) {
    return {b->data(), static_cast<int64_t>(b->size())};
}

Bytes out(const Buffer& b) {
    return {b->data(), static_cast<int64_t>(b->size())};
}

class ExactBuffers : public testing::TestWithParam<Param> {
protected:
    // `bytes` bytes of a varied pattern, guarded on the side this run tests.
    Buffer buffer(int64_t bytes) const {
        std::vector<uint8_t> pattern(256);
        for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 37 + 11);
        return std::make_unique<GuardPageBuffer>(static_cast<size_t>(bytes), pattern, std::get<1>(GetParam()));
    }

    int w = std::get<0>(GetParam()).width;
    int h = std::get<0>(GetParam()).height;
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
        Buffer packed = buffer(int64_t{w} * h * bpp);
        Buffer yuv = buffer(yuvBytes);
        EXPECT_EQ(kOk, RgbaToI420(format, in(packed), out(yuv), w, h));
        EXPECT_EQ(kOk, I420ToRgba(format, in(yuv), out(packed), w, h));
        // Padded rows: the last row of each plane still ends exactly at the end of its buffer.
        const int yStride = w + 3, uStride = w / 2 + 1, vStride = w / 2 + 5, packedStride = w * bpp + 7;
        Buffer padded =
            buffer(int64_t{yStride} * h + int64_t{uStride} * (h / 2) + int64_t{vStride} * (h / 2 - 1) + w / 2);
        Buffer paddedPacked = buffer(int64_t{packedStride} * (h - 1) + int64_t{w} * bpp);
        EXPECT_EQ(kOk, RgbaToI420WithStride(format, in(paddedPacked), packedStride, out(padded), yStride, uStride,
                                            vStride, w, h));
        EXPECT_EQ(kOk, I420ToRgbaWithStride(format, in(padded), yStride, uStride, vStride, out(paddedPacked),
                                            packedStride, w, h));
    }
    Buffer argb = buffer(int64_t{w} * h * 4);
    Buffer nv21 = buffer(yuvBytes);
    EXPECT_EQ(kOk, RgbaToNV21(in(argb), out(nv21), w, h));
}

TEST_P(ExactBuffers, YuvConversionsAndScaling) {
    Buffer a = buffer(yuvBytes);
    Buffer b = buffer(yuvBytes);
    for (bool swapUV : {false, true}) {
        EXPECT_EQ(kOk, I420ToNV21(in(a), out(b), w, h, swapUV));
        EXPECT_EQ(kOk, NV21ToI420(in(b), out(a), w, h, swapUV));
    }
    for (const Size& to : {Size{2, 2}, Size{w * 2, h}, Size{w, h * 2 + 2}}) {
        Buffer scaled = buffer(int64_t{to.width} * to.height * 3 / 2);
        Buffer scaledPacked = buffer(int64_t{to.width} * to.height * 4);
        Buffer packed = buffer(int64_t{w} * h * 4);
        for (int filter = 0; filter <= 3; ++filter) {
            SCOPED_TRACE(filter);
            EXPECT_EQ(kOk, NV21Scale(in(a), w, h, out(scaled), to.width, to.height, filter));
            EXPECT_EQ(kOk, I420Scale(in(a), w, h, out(scaled), to.width, to.height, filter, filter % 2 == 1));
            EXPECT_EQ(kOk, RgbaScale(0x04000040, in(packed), w, h, out(scaledPacked), to.width, to.height, filter));
        }
    }
}

TEST_P(ExactBuffers, Rotations) {
    Buffer packed = buffer(int64_t{w} * h * 4);
    Buffer turned = buffer(int64_t{w} * h * 4);
    Buffer nv21 = buffer(yuvBytes);
    Buffer dst = buffer(yuvBytes);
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

INSTANTIATE_TEST_SUITE_P(
    Frames, ExactBuffers,
    testing::Combine(testing::Values(Size{2, 2}, Size{6, 4}, Size{4, 6}, Size{64, 2}, Size{2, 64}, Size{34, 18}),
                     testing::Values(GuardPageBuffer::Guard::After, GuardPageBuffer::Guard::Before)),
    name);

}  // namespace
}  // namespace yuvbridge
