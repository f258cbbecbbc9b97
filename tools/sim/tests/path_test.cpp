// Paths: rows in order, pauses, speed, frame timing.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/sweep.h"
#include "test_sweeps.h"

namespace sim {
namespace {

TEST(PathTest, SnakeVisitsRowsInOrderAlternatingDirection) {
    SweepSettings settings = test::smallSweepSettings();
    settings.path.kind = PathKind::Snake;
    settings.path.rows = 3;
    const Sweep sweep = makeSweep(settings, test::smallShelf());

    std::vector<int> rows;  // the rows in the order they are swept
    std::vector<double> startX, endX;
    double lastY = -1;
    for (const FrameTruth& f : sweep.truth.frames) {
        if (f.row < 0) {
            EXPECT_GT(f.pose.y, lastY) << "moves down between rows";
            lastY = f.pose.y;
            continue;
        }
        if (rows.empty() || rows.back() != f.row) {
            rows.push_back(f.row);
            startX.push_back(f.pose.x);
        }
        endX.resize(rows.size());
        endX.back() = f.pose.x;
        lastY = f.pose.y;
    }
    ASSERT_EQ(rows, (std::vector<int>{0, 1, 2}));
    EXPECT_LT(startX[0], endX[0]);  // row 0 to the right
    EXPECT_GT(startX[1], endX[1]);  // row 1 to the left
    EXPECT_LT(startX[2], endX[2]);
    // Rows cover the scene from top to bottom.
    const Camera& camera = sweep.truth.camera;
    const cv::Point2d first = mapPoint(sweep.truth.frames.front().homography, {camera.cx, camera.cy});
    const cv::Point2d last = mapPoint(sweep.truth.frames.back().homography, {camera.cx, camera.cy});
    EXPECT_LT(first.y, 0.3 * sweep.truth.sceneSize.height);
    EXPECT_GT(last.y, 0.7 * sweep.truth.sceneSize.height);
}

TEST(PathTest, StraightSweepRunsLeftToRightAtTheFrameRate) {
    SweepSettings settings = test::smallSweepSettings();
    settings.path.fps = 25;
    const Sweep sweep = makeSweep(settings, test::smallShelf());
    const auto& frames = sweep.truth.frames;
    ASSERT_GT(frames.size(), 5u);
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_GT(frames[i].pose.x, frames[i - 1].pose.x);
        EXPECT_EQ(frames[i].timestampMs, std::llround(i * 40.0));
        EXPECT_EQ(frames[i].row, 0);
    }
    // From the left margin to the right one.
    const Camera& camera = sweep.truth.camera;
    const double width = sweep.truth.sceneSize.width, margin = 0.03 * sweep.truth.sceneSize.height;
    EXPECT_NEAR(mapCorners(frames.front().homography, camera.size())[0].x, margin, 1e-6);
    EXPECT_NEAR(mapCorners(frames.back().homography, camera.size())[1].x, width - margin, 1e-6);
}

TEST(PathTest, PauseHoldsStillAndSpeedChangesKeepThePath) {
    SweepSettings settings = test::smallSweepSettings();
    const size_t plain = makeSweep(settings, test::smallShelf()).truth.frames.size();
    settings.path.pauses = {{0.5, 1.0}};
    const Sweep paused = makeSweep(settings, test::smallShelf());
    const auto& frames = paused.truth.frames;
    EXPECT_GE(frames.size(), plain + 10);  // one second at 10 frames per second
    EXPECT_LE(frames.size(), plain + 11);
    size_t still = 0;
    for (size_t i = 1; i < frames.size(); ++i) still += frames[i].pose.x == frames[i - 1].pose.x;
    EXPECT_EQ(still, 10u);

    settings.path.pauses.clear();
    settings.path.speedChange = 0.5;
    const Sweep varied = makeSweep(settings, test::smallShelf());
    EXPECT_NE(varied.truth.frames.size(), plain);
    EXPECT_NEAR(varied.truth.frames.back().pose.x, frames.back().pose.x, 1e-12);
}

TEST(PathTest, ShakeAndTiltMoveTheCameraAroundThePath) {
    SweepSettings settings = test::smallSweepSettings();
    settings.path.shake = 1;
    settings.path.tiltPitch = 5;
    const Sweep sweep = makeSweep(settings, test::smallShelf());
    double meanPitch = 0, spread = 0;
    for (const FrameTruth& f : sweep.truth.frames) meanPitch += f.pose.pitch;
    meanPitch /= sweep.truth.frames.size();
    for (const FrameTruth& f : sweep.truth.frames) spread = std::max(spread, std::abs(f.pose.yaw));
    EXPECT_NEAR(meanPitch, 5 * CV_PI / 180, 0.01);
    EXPECT_GT(spread, 0.001);
    EXPECT_LT(spread, 0.02);
}

// Where the phone is held still: runs of frames at one position, as (row, x, y, first frame, frames,
// the hold the frames report).
struct Stop {
    int row;
    double x, y;
    size_t first, frames;
    int hold;
};

std::vector<Stop> stopsOf(const Sweep& sweep) {
    std::vector<Stop> stops;
    const auto& frames = sweep.truth.frames;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Pose& p = frames[i].pose;
        if (i > 0 && p.x == frames[i - 1].pose.x && p.y == frames[i - 1].pose.y) {
            ++stops.back().frames;
            EXPECT_EQ(frames[i].hold, stops.back().hold) << "frame " << i;
        } else if (i + 1 < frames.size() && p.x == frames[i + 1].pose.x && p.y == frames[i + 1].pose.y) {
            stops.push_back({frames[i].row, p.x, p.y, i, 1, frames[i + 1].hold});
        } else {
            EXPECT_EQ(frames[i].hold, -1) << "frame " << i << " moves";
        }
    }
    return stops;
}

TEST(PathTest, StopAndGoHoldsAtEveryGridStepOfEveryRow) {
    SweepSettings settings = test::smallSweepSettings();
    settings.path.kind = PathKind::Snake;
    settings.path.rows = 2;
    settings.path.rowOverlap = 0.75;  // 3:4 frames: rows one third of a frame width apart
    settings.path.stopsPerFrameWidth = 3;
    settings.path.stopSeconds = 0.8;
    const Sweep sweep = makeSweep(settings, test::smallShelf());
    const Camera& camera = sweep.truth.camera;
    const double step = camera.width / camera.focal / 3;

    const std::vector<Stop> stops = stopsOf(sweep);
    ASSERT_GE(stops.size(), 4u);
    // Row 0 to the right from 0, row 1 one step lower to the left from the row's end, every stop
    // one step from the previous one along the row and held for 0.8 s (8 frames after reaching it).
    const int perRow = int(stops.size() / 2);
    ASSERT_EQ(stops.size(), size_t(2 * perRow));
    for (int k = 0; k < 2 * perRow; ++k) {
        const Stop& stop = stops[size_t(k)];
        const int row = k / perRow, column = row == 0 ? k : 2 * perRow - 1 - k;
        SCOPED_TRACE(testing::Message() << "stop " << k);
        EXPECT_EQ(stop.row, row);
        EXPECT_NEAR(stop.x, column * step, 1e-9);
        EXPECT_NEAR(stop.y, row * step, 1e-9);
        EXPECT_EQ(stop.frames, k == 0 ? 10u : 9u);  // the first frame comes before the first stop
        EXPECT_EQ(stop.hold, k);
    }
    // Every still run is one of these stops; between them the phone moves at most at the set speed
    // (2 frame widths per second at 10 frames per second).
    for (size_t i = 1; i < sweep.truth.frames.size(); ++i) {
        const Pose& a = sweep.truth.frames[i - 1].pose;
        const Pose& b = sweep.truth.frames[i].pose;
        EXPECT_LE(std::hypot(b.x - a.x, b.y - a.y), 0.2 * camera.width / camera.focal + 1e-9) << "frame " << i;
    }
}

TEST(PathTest, YawRampTurnsGraduallyAndStaysTurned) {
    SweepSettings settings = test::smallSweepSettings();
    settings.path.speed = 0.5;
    settings.path.yawRamp = {0.5, 1.0, 6};
    const Sweep sweep = makeSweep(settings, test::smallShelf());
    for (const FrameTruth& f : sweep.truth.frames) {
        const double t = f.timestampMs / 1000.0;
        const double expected = t < 0.5 ? 0 : std::min(1.0, t - 0.5) * 6;
        EXPECT_NEAR(f.pose.yaw * 180 / CV_PI, expected, 1e-9) << "at " << t << " s";
    }
    EXPECT_GT(sweep.truth.frames.back().timestampMs, 1500);
}

TEST(PathTest, RejectsSettingsThatCannotMakeASweep) {
    SweepSettings settings = test::smallSweepSettings();
    settings.path.speed = 0;
    EXPECT_THROW(makeSweep(settings, test::smallShelf()), std::invalid_argument);
    settings = test::smallSweepSettings();
    settings.bufferSize = {161, 120};  // NV21 needs even sizes
    EXPECT_THROW(makeSweep(settings, test::smallShelf()), std::invalid_argument);
    settings = test::smallSweepSettings();
    settings.bufferSize = {2000, 120};  // frames wider than the scene allows
    settings.orientation = 0;
    EXPECT_THROW(makeSweep(settings, test::smallShelf()), std::invalid_argument);
    settings = test::smallSweepSettings();
    settings.path.stopsPerFrameWidth = -1;
    EXPECT_THROW(makeSweep(settings, test::smallShelf()), std::invalid_argument);
    settings = test::smallSweepSettings();
    settings.path.yawRamp.seconds = -1;
    EXPECT_THROW(makeSweep(settings, test::smallShelf()), std::invalid_argument);
}

}  // namespace
}  // namespace sim
