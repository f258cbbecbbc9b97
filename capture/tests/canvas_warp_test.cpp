// Drawing a shot into the canvas rectangle it covers gives the pixels of OpenCV's warp of the whole
// canvas.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "pose/camera.h"
#include "stitcher/canvas_warp.h"
#include "utils/utils.h"

using Retail::warpIntoCanvas;

namespace {

// A 240 x 320 shot with a distinct value in every pixel, on a canvas with a pattern of its own (the
// transparent border must leave it).
cv::Mat shotImage() {
    cv::Mat image(320, 240, CV_8UC3);
    cv::randu(image, cv::Scalar::all(1), cv::Scalar::all(256));
    return image;
}

cv::Mat canvasPattern(cv::Size size) {
    cv::Mat canvas(size, CV_8UC3);
    for (int y = 0; y < canvas.rows; ++y)
        for (int x = 0; x < canvas.cols; ++x) canvas.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x), uchar(y), 7);
    return canvas;
}

cv::Mat wholeCanvasWarp(const cv::Mat& src, const cv::Matx33d& M, const cv::Mat& canvas) {
    cv::Mat expected = canvas.clone();
    cv::warpPerspective(src, expected, M, expected.size(), cv::INTER_NEAREST, cv::BORDER_TRANSPARENT);
    return expected;
}

}  // namespace

// Random plausible views (shift, scale, rotation, perspective), many reaching past the canvas.
TEST(CanvasWarpTest, EqualsTheWholeCanvasWarpOnRandomValidHomographies) {
    const cv::Mat src = shotImage();
    const cv::Mat canvas = canvasPattern({700, 500});
    const Retail::Camera camera(240, 320);
    cv::RNG rng(7);
    int tested = 0;
    while (tested < 200) {
        const double angle = rng.uniform(-0.6, 0.6), scale = rng.uniform(0.3, 3.0);
        const cv::Matx33d M(scale * std::cos(angle), -scale * std::sin(angle), rng.uniform(-300.0, 700.0),
                            scale * std::sin(angle), scale * std::cos(angle), rng.uniform(-300.0, 500.0),
                            rng.uniform(-1e-3, 1e-3), rng.uniform(-1e-3, 1e-3), 1);
        if (!Retail::Utils::isValidHomography(cv::Mat(M), camera)) continue;
        ++tested;
        cv::Mat drawn = canvas.clone();
        warpIntoCanvas(src, M, drawn);
        const cv::Mat expected = wholeCanvasWarp(src, M, canvas);
        ASSERT_EQ(cv::norm(drawn, expected, cv::NORM_INF), 0) << "homography " << tested << ": " << M;
    }
}

// A view that puts part of the shot behind the camera has no bounded outline: the whole canvas is
// warped. A non-finite one draws nothing.
TEST(CanvasWarpTest, UnboundedAndNonFiniteViews) {
    const cv::Mat src = shotImage();
    const cv::Mat canvas = canvasPattern({400, 300});
    const cv::Matx33d behind(1, 0, 50, 0, 1, 40, 0.004, 0, -0.5);  // behind the camera left of x = 125
    cv::Mat drawn = canvas.clone();
    warpIntoCanvas(src, behind, drawn);
    EXPECT_EQ(cv::norm(drawn, wholeCanvasWarp(src, behind, canvas), cv::NORM_INF), 0);

    cv::Mat untouched = canvas.clone();
    warpIntoCanvas(src, cv::Matx33d(NAN, 0, 0, 0, 1, 0, 0, 0, 1), untouched);
    EXPECT_EQ(cv::norm(untouched, canvas, cv::NORM_INF), 0);
    warpIntoCanvas(src, cv::Matx33d(1, 0, 5000, 0, 1, 0, 0, 0, 1), untouched);  // far off the canvas
    EXPECT_EQ(cv::norm(untouched, canvas, cv::NORM_INF), 0);
}
