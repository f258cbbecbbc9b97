// Colour conversions of noisy images against OpenCV's own BT.601 conversions, which share nothing
// with libyuv's code: a swapped channel, plane or wrong offset shows as a large difference.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "yuvbridge/yuv_bridge.h"

namespace yuvbridge {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFormatAbgr = 0x04000040;  // R, G, B, A bytes

// Noisy but smooth over each 2 x 2 block, so that both libraries subsample chroma alike.
cv::Mat blockyRgba() {
    cv::Mat blocks(kHeight / 2, kWidth / 2, CV_8UC4);
    cv::RNG rng(7);
    rng.fill(blocks, cv::RNG::UNIFORM, 0, 256);
    cv::Mat rgba;
    cv::resize(blocks, rgba, {kWidth, kHeight}, 0, 0, cv::INTER_NEAREST);
    return rgba;
}

ConstBytes in(const cv::Mat& m) {
    return {m.data, static_cast<int64_t>(m.total() * m.elemSize())};
}

Bytes out(cv::Mat& m) {
    return {m.data, static_cast<int64_t>(m.total() * m.elemSize())};
}

double maxDifference(const cv::Mat& a, const cv::Mat& b) {
    return cv::norm(a, b, cv::NORM_INF);
}

TEST(OpenCvColour, RgbaToI420MatchesCvtColor) {
    const cv::Mat rgba = blockyRgba();
    cv::Mat expected;
    cv::cvtColor(rgba, expected, cv::COLOR_RGBA2YUV_I420);
    cv::Mat actual(expected.size(), CV_8UC1);
    ASSERT_EQ(kOk, RgbaToI420(kFormatAbgr, in(rgba), out(actual), kWidth, kHeight));
    EXPECT_LE(maxDifference(expected, actual), 2);
}

TEST(OpenCvColour, I420ToRgbaAndNv21MatchCvtColor) {
    cv::Mat i420(kHeight * 3 / 2, kWidth, CV_8UC1);
    cv::RNG(11).fill(i420, cv::RNG::UNIFORM, 16, 236);

    cv::Mat expected;
    cv::cvtColor(i420, expected, cv::COLOR_YUV2RGBA_I420);
    cv::Mat actual(kHeight, kWidth, CV_8UC4);
    ASSERT_EQ(kOk, I420ToRgba(kFormatAbgr, in(i420), out(actual), kWidth, kHeight));
    EXPECT_LE(maxDifference(expected, actual), 4);

    cv::Mat nv21(i420.size(), CV_8UC1);
    ASSERT_EQ(kOk, I420ToNV21(in(i420), out(nv21), kWidth, kHeight, false));
    cv::Mat fromNv21;
    cv::cvtColor(nv21, fromNv21, cv::COLOR_YUV2RGBA_NV21);
    EXPECT_EQ(0, maxDifference(expected, fromNv21));
}

}  // namespace
}  // namespace yuvbridge
