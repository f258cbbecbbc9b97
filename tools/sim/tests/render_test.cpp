// The ground truth is right: frames are the scene seen through their homography.
#include <gtest/gtest.h>

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "sim/renderer.h"
#include "test_sweeps.h"

namespace sim {
namespace {

struct PoseCase {
    const char* name;
    Pose pose;
    double sceneBlur;  // the frame is a reduced copy of the scene: compare with a blurred scene
};

class RenderTest : public ::testing::TestWithParam<PoseCase> {};

// A one-frame sweep whose frame has the given pose.
Sweep sweepWithPose(const Pose& pose) {
    SweepSettings settings = test::smallSweepSettings();
    settings.bufferSize = {400, 300};  // a frame pixel covers about one scene pixel
    settings.path.maxFrames = 1;
    Sweep sweep = makeSweep(settings, test::smallShelf());
    FrameTruth& f = sweep.truth.frames[0];
    f.pose = pose;
    f.homography = sweep.truth.planeToScene * poseHomography(pose, sweep.truth.camera);
    return sweep;
}

TEST_P(RenderTest, FrameWarpedByItsHomographyReproducesTheSceneCrop) {
    const Sweep sweep = sweepWithPose(GetParam().pose);
    const FrameRenderer renderer(sweep);
    const cv::Mat frame = renderer.renderUpright(0);
    const cv::Mat& scene = sweep.scene->image;
    ASSERT_EQ(frame.size(), sweep.truth.camera.size());

    const cv::Matx33d H = sweep.truth.frames[0].homography;
    cv::Mat back, footprint;
    cv::warpPerspective(frame, back, H, scene.size(), cv::INTER_LINEAR);
    cv::warpPerspective(cv::Mat(frame.size(), CV_8U, cv::Scalar(255)), footprint, H, scene.size(), cv::INTER_NEAREST);
    cv::erode(footprint, footprint, cv::getStructuringElement(cv::MORPH_RECT, {7, 7}));
    ASSERT_GT(cv::countNonZero(footprint), 2000);

    cv::Mat expected = scene;
    if (GetParam().sceneBlur > 0) cv::GaussianBlur(scene, expected, cv::Size(), GetParam().sceneBlur);
    cv::Mat diff;
    cv::absdiff(back, expected, diff);
    const double mad = cv::mean(diff, footprint)[0];
    EXPECT_LT(mad, 6.0);

    // A frame whose homography were off by a few pixels would not match.
    cv::Mat shifted;
    cv::warpPerspective(frame, shifted, cv::Matx33d(1, 0, 4, 0, 1, 3, 0, 0, 1) * H, scene.size(), cv::INTER_LINEAR);
    cv::absdiff(shifted, expected, diff);
    EXPECT_GT(cv::mean(diff, footprint)[0], 2 * mad);
}

INSTANTIATE_TEST_SUITE_P(Poses, RenderTest,
                         ::testing::Values(PoseCase{"square", {}, 0}, PoseCase{"moved", {0, 0, 0, 0.4, 0.1, 0}, 0},
                                           PoseCase{"turned", {0.08, -0.06, 0.05, 0.2, 0.05, 0}, 0},
                                           PoseCase{"closer", {0.02, 0.03, -0.04, 0.1, 0, 0.3}, 0},
                                           PoseCase{"far", {0, 0, 0.02, 0.3, 0.1, -2.0}, 1.2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Which way the view moves on the shelf for each pose change.
TEST(PoseConventionTest, PoseChangesMoveTheViewAsDocumented) {
    const Sweep sweep = sweepWithPose({});
    const Camera& camera = sweep.truth.camera;
    auto centre = [&](const Pose& pose) {
        return mapPoint(sweep.truth.planeToScene * poseHomography(pose, camera), {camera.cx, camera.cy});
    };
    const cv::Point2d zero = centre({});
    EXPECT_LT(centre({0.1, 0, 0, 0, 0, 0}).x, zero.x - 1);  // yaw: turned left
    EXPECT_LT(centre({0, 0.1, 0, 0, 0, 0}).y, zero.y - 1);  // pitch: tilted up
    EXPECT_GT(centre({0, 0, 0, 0.1, 0, 0}).x, zero.x + 1);  // x: moved right
    EXPECT_GT(centre({0, 0, 0, 0, 0.1, 0}).y, zero.y + 1);  // y: moved down
    // Roll: turned counter-clockwise, the frame's right edge rises on the shelf.
    const auto rolled =
        mapCorners(sweep.truth.planeToScene * poseHomography({0, 0, 0.1, 0, 0, 0}, camera), camera.size());
    EXPECT_LT(rolled[1].y, rolled[0].y - 1);
    // z: closer, the frame covers less of the shelf.
    const auto near =
        mapCorners(sweep.truth.planeToScene * poseHomography({0, 0, 0, 0, 0, 0.2}, camera), camera.size());
    EXPECT_NEAR(near[1].x - near[0].x, 0.8 * sweep.truth.frameWidthOnScene, 1e-6);
}

// Motion blur: a frame is the average of the sharp frame moved along its streak, and the streak is the
// image motion of the camera's own path (the scene moves left across the view as the phone moves right).
TEST(MotionBlurTest, FramesAreSmearedAlongTheirOwnMotion) {
    SweepSettings settings = test::smallSweepSettings();
    settings.bufferSize = {400, 300};
    settings.path.speed = 0.5;
    settings.path.fps = 10;  // 0.05 frame widths, 15 upright pixels per frame
    settings.path.maxFrames = 4;
    settings.render.motionBlur = 0.8;
    const Sweep blurred = makeSweep(settings, test::smallShelf());
    EXPECT_EQ(blurred.truth.frames[0].streak, cv::Point2d()) << "no frame before it to move from";
    const cv::Point2d streak = blurred.truth.frames[2].streak;
    EXPECT_NEAR(streak.x, -0.8 * 15, 0.05);
    EXPECT_NEAR(streak.y, 0, 0.05);

    settings.render.motionBlur = 0;
    const cv::Mat sharp = FrameRenderer(makeSweep(settings, test::smallShelf())).renderUpright(2);
    const cv::Mat smeared = FrameRenderer(blurred).renderUpright(2);
    cv::Mat sum = cv::Mat::zeros(sharp.size(), CV_32FC3), moved;
    const int samples = 61;
    for (int k = 0; k < samples; ++k) {
        const cv::Point2d shift = (double(k) / (samples - 1) - 0.5) * streak;
        cv::warpAffine(sharp, moved, cv::Matx23d(1, 0, shift.x, 0, 1, shift.y), sharp.size(), cv::INTER_LINEAR,
                       cv::BORDER_REFLECT);
        cv::accumulate(moved, sum);
    }
    cv::Mat expected;
    sum.convertTo(expected, CV_8UC3, 1.0 / samples);
    const cv::Rect inside(10, 10, sharp.cols - 20, sharp.rows - 20);
    auto mad = [&](const cv::Mat& a, const cv::Mat& b) {
        cv::Mat diff;
        cv::absdiff(a(inside), b(inside), diff);
        return cv::mean(diff)[0];
    };
    EXPECT_LT(mad(smeared, expected), 1.0);
    EXPECT_GT(mad(smeared, sharp), 4 * mad(smeared, expected));
}

TEST(ExposureTest, TheEvSwingSpansItsStopsEitherWay) {
    SweepSettings settings = test::smallSweepSettings();
    settings.path.speed = 0.05;  // 30 s or more: several periods
    settings.render.exposureEv = 1;
    const Sweep sweep = makeSweep(settings, test::smallShelf());
    double lowest = 10, highest = 0;
    for (const FrameTruth& f : sweep.truth.frames) {
        lowest = std::min(lowest, f.gain);
        highest = std::max(highest, f.gain);
    }
    EXPECT_NEAR(lowest, 0.5, 0.02);
    EXPECT_NEAR(highest, 2.0, 0.05);
}

// A shelf of repeated facings looks the same one period further along, unlike the shelf of varied products.
TEST(SceneTest, RepeatedFacingsRepeatEveryPeriod) {
    const int period = 100;
    const cv::Mat repeated = renderShelfScene({3, 1200, 400, 2, period}).image;
    const cv::Mat varied = renderShelfScene({3, 1200, 400, 2}).image;
    auto shifted = [](const cv::Mat& scene, int by) {
        cv::Mat diff;
        cv::absdiff(scene.colRange(0, scene.cols - by), scene.colRange(by, scene.cols), diff);
        return cv::mean(diff)[0];
    };
    EXPECT_LT(shifted(repeated, period), 8);
    EXPECT_GT(shifted(repeated, period / 2), 3 * shifted(repeated, period));
    EXPECT_GT(shifted(varied, period), 3 * shifted(repeated, period));
    EXPECT_THROW(renderShelfScene({3, 1200, 400, 2, 10}), std::invalid_argument);
}

}  // namespace
}  // namespace sim
