// Painting shots into the canvas only where they show gives the pixels of OpenCV's warps of the
// whole canvas, one shot after the other.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "pose/camera.h"
#include "stitcher/canvas_warp.h"
#include "utils/utils.h"

using Retail::CanvasShot;
using Retail::paintShots;

namespace {

// A 240 x 320 shot with random pixels (never black), on a canvas with a pattern of its own (the
// transparent border must leave it).
cv::Mat shotImage(cv::RNG& rng) {
    cv::Mat image(320, 240, CV_8UC3);
    rng.fill(image, cv::RNG::UNIFORM, cv::Scalar::all(1), cv::Scalar::all(256));
    return image;
}

cv::Mat canvasPattern(cv::Size size) {
    cv::Mat canvas(size, CV_8UC3);
    for (int y = 0; y < canvas.rows; ++y)
        for (int x = 0; x < canvas.cols; ++x) canvas.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x), uchar(y), 7);
    return canvas;
}

// The oracle: every shot warped over the whole canvas, in order.
cv::Mat wholeCanvasWarps(const std::vector<CanvasShot>& shots, const cv::Mat& canvas) {
    cv::Mat expected = canvas.clone();
    for (const CanvasShot& shot : shots)
        cv::warpPerspective(*shot.image, expected, shot.M, expected.size(), cv::INTER_NEAREST, cv::BORDER_TRANSPARENT);
    return expected;
}

// A random plausible view (shift, scale, rotation, perspective), often reaching past the canvas.
cv::Matx33d randomView(cv::RNG& rng, double minScale, double maxScale) {
    const Retail::Camera camera(240, 320);
    while (true) {
        const double angle = rng.uniform(-0.6, 0.6), scale = rng.uniform(minScale, maxScale);
        const cv::Matx33d M(scale * std::cos(angle), -scale * std::sin(angle), rng.uniform(-300.0, 700.0),
                            scale * std::sin(angle), scale * std::cos(angle), rng.uniform(-300.0, 500.0),
                            rng.uniform(-1e-3, 1e-3), rng.uniform(-1e-3, 1e-3), 1);
        if (Retail::Utils::isValidHomography(cv::Mat(M), camera)) return M;
    }
}

}  // namespace

// 200 single shots on random valid homographies.
TEST(CanvasWarpTest, OneShotEqualsTheWholeCanvasWarp) {
    cv::RNG rng(7);
    const cv::Mat src = shotImage(rng);
    const cv::Mat canvas = canvasPattern({700, 500});
    for (int tested = 0; tested < 200; ++tested) {
        const std::vector<CanvasShot> shots = {{&src, randomView(rng, 0.3, 3.0)}};
        cv::Mat drawn = canvas.clone();
        paintShots(shots, drawn);
        ASSERT_EQ(cv::norm(drawn, wholeCanvasWarps(shots, canvas), cv::NORM_INF), 0)
            << "homography " << tested << ": " << shots[0].M;
    }
}

// Piles of overlapping shots, where later shots hide whole tiles of earlier ones: the pixels are
// still those of painting every shot over the whole canvas in order.
TEST(CanvasWarpTest, OverlappingShotsEqualTheWholeCanvasWarpsInOrder) {
    cv::RNG rng(11);
    std::vector<cv::Mat> images;
    for (int k = 0; k < 12; ++k) images.push_back(shotImage(rng));
    const cv::Mat canvas = canvasPattern({700, 500});
    for (int pile = 0; pile < 20; ++pile) {
        std::vector<CanvasShot> shots;
        for (const cv::Mat& image : images) shots.push_back({&image, randomView(rng, 0.8, 2.5)});
        cv::Mat drawn = canvas.clone();
        paintShots(shots, drawn);
        ASSERT_EQ(cv::norm(drawn, wholeCanvasWarps(shots, canvas), cv::NORM_INF), 0) << "pile " << pile;
    }
}

// A view that puts part of the shot behind the camera has no bounded outline: the whole canvas is
// warped. A non-finite one draws nothing, nor does one far off the canvas.
TEST(CanvasWarpTest, UnboundedAndNonFiniteViews) {
    cv::RNG rng(3);
    const cv::Mat src = shotImage(rng);
    const cv::Mat canvas = canvasPattern({400, 300});
    const std::vector<CanvasShot> behind = {{&src, cv::Matx33d(1, 0, 50, 0, 1, 40, 0.004, 0, -0.5)}};
    cv::Mat drawn = canvas.clone();
    paintShots(behind, drawn);
    EXPECT_EQ(cv::norm(drawn, wholeCanvasWarps(behind, canvas), cv::NORM_INF), 0);

    cv::Mat untouched = canvas.clone();
    paintShots({{&src, cv::Matx33d(NAN, 0, 0, 0, 1, 0, 0, 0, 1)}, {&src, cv::Matx33d(1, 0, 5000, 0, 1, 0, 0, 0, 1)}},
               untouched);
    EXPECT_EQ(cv::norm(untouched, canvas, cv::NORM_INF), 0);
}
