#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "stitcher/preview_warp.h"

// The preview warp must give exactly what cv::warpPerspective gives, on the fast path (whole-pixel
// samples) and off it.
TEST(PreviewWarpTest, EqualsWarpPerspective) {
    const auto turn = [](int previewWidth) {
        const double s = 240.0 / previewWidth;
        return cv::Matx33d(0, -s, 240, s, 0, 0, 0, 0, 1);
    };
    const struct {
        cv::Size src;
        cv::Matx33d M;
    } cases[] = {
        {{1280, 960}, turn(960)},                                    // whole pixels, a quarter of them
        {{640, 480}, turn(480)},                                     // whole pixels, every other one
        {{1232, 924}, turn(924)},                                    // fractional samples
        {{960, 720}, turn(720)},                                     // a third: inexact scale
        {{300, 400}, cv::Matx33d(1, 0, -5, 0, 1, 7, 0, 0, 1)},       // shifted: borders on two sides
        {{300, 400}, cv::Matx33d(-1, 0, 250, 0, -1, 330, 0, 0, 1)},  // turned half round
    };
    cv::RNG rng(3);
    for (const auto& c : cases) {
        cv::Mat src(c.src, CV_8UC1);
        rng.fill(src, cv::RNG::UNIFORM, 0, 256);
        cv::Mat expected, actual;
        cv::warpPerspective(src, expected, c.M, {240, 320}, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        Retail::warpPreview(src, c.M, actual, {240, 320});
        ASSERT_EQ(actual.size(), expected.size());
        EXPECT_EQ(cv::norm(actual, expected, cv::NORM_INF), 0) << c.src << " " << c.M;
    }
}
