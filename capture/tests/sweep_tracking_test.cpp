// Whole simulated sweeps through the engine, as an operator shoots a shelf: stop and go, held still
// at every planned position until the shot, every shot stitched. Shots are counted against the
// stops and checked against the planner's targets; the task folder's placements and panorama are
// scored against the ground truth.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shelfsweep/task_layout.h"
#include "sim_feed.h"
#include "stitcher/stitcher.h"
#include "task_score.h"
#include "temp_dir.h"
#include "test_support.h"
#include "utils/utils.h"

using Retail::Stitcher;
using Retail::StitchError;

namespace {

// One accepted shot, as tracking saw it before it was committed.
struct Shot {
    int frame;
    cv::Point center;  // the frame's centre on the common plane
    cv::Point target;  // where the planner wanted it
    cv::Point origin;  // the planner's grid position of the previous shot
    int row, col;
};

struct SweepRun {
    std::vector<Shot> shots;
    std::vector<StitchError> statuses;
    // Root mean square, over every frame tracked from the frame before it, of the difference between
    // the frame-to-frame motion of the view's centre that tracking measured and the true one, in
    // tracking pixels: the noise that adds up to a drift between shots.
    double frameStepError = 0;
    TaskScore score;  // of the task folder at the end
    shelfsweep::TaskLayout task;
};

class SweepTrackingTest : public ::testing::Test {
protected:
    SweepRun run(const sim::Sweep& sweep, bool freeMode, const Retail::StitchConfig& config = simPhoneConfig()) {
        EXPECT_EQ(stitcher.init(config), StitchError::Ok);
        stitcher.setClock(clock.clock());
        EXPECT_EQ(stitcher.start(dir.path(), freeMode), StitchError::Ok);
        SweepFeeder feeder(stitcher, clock, sweep);
        SweepRun result;
        // The previous frame's centre on the common plane, while it was tracked and no shot followed.
        bool previousTracked = false;
        cv::Point2d previousCenter;
        double squaredStepErrors = 0;
        int steps = 0;
        for (int i = 0; i < feeder.frameCount(); ++i) {
            result.statuses.push_back(feeder.feed(i));
            const Retail::Frame& f = *stitcher.mCurrentFrame;
            cv::Point2d center;
            if (f.tracked) Retail::Utils::projectPoint(cv::Point2d(120, 160), center, f.homography.ptr<double>());
            if (f.tracked && previousTracked) {
                const cv::Point2d error = (center - previousCenter) - (feeder.trueCenter(i) - feeder.trueCenter(i - 1));
                squaredStepErrors += error.dot(error);
                ++steps;
            }
            previousTracked = f.tracked;
            previousCenter = center;
            if (stitcher.getTrackingStatus().size() < 3 || stitcher.getTrackingStatus()[2] != 1) continue;
            result.shots.push_back({i, f.center, stitcher.mPathPlanner->targetCenter(),
                                    stitcher.mPathPlanner->currentCenter(), f.row, f.col});
            EXPECT_EQ(stitchShot(stitcher), StitchError::Ok);
            // The next frame is tracked from the stitched shot.
            previousTracked = false;
        }
        result.frameStepError = steps > 0 ? std::sqrt(squaredStepErrors / steps) : 0;
        if (result.shots.empty()) return result;
        const std::string info = readFile(dir.path() + "/info.json");
        std::vector<int> frames;
        for (const Shot& shot : result.shots) frames.push_back(shot.frame);
        result.score = scoreTask(info, stitcher.mPano, frames, sweep);
        result.task = shelfsweep::readTaskLayout(info, stitcher.mPano.size());
        return result;
    }

    // The task's placements within `meanLimit` and `maxLimit` (fractions of a frame's width) of the
    // truth, and its panorama showing the scene.
    static void expectPlacedLikeTheTruth(const SweepRun& run, double meanLimit, double maxLimit) {
        const sim::PlacementScore& p = run.score.placement;
        ASSERT_EQ(run.score.shots, int(run.shots.size()));
        ASSERT_TRUE(p.fitted);
        EXPECT_EQ(p.framesPlaced, int(run.shots.size()));
        EXPECT_LE(p.meanErrorFraction, meanLimit);
        EXPECT_LE(p.maxErrorFraction, maxLimit);
        EXPECT_LT(run.score.pictureDifference, 25);
        std::printf("placement error: mean %.2f %%, max %.2f %% of a frame's width; picture difference %.1f\n",
                    100 * p.meanErrorFraction, 100 * p.maxErrorFraction, run.score.pictureDifference);
    }

    // Checks one shot per stop, each inside its stop and taken after the view had been held within
    // shootDistance of it for 500 ms.
    static void expectOneShotPerStop(const SweepRun& run, const sim::Sweep& sweep, double pixelsPerPoseUnit) {
        const auto& frames = sweep.truth.frames;
        std::set<int> stops;
        for (const sim::FrameTruth& f : frames)
            if (f.hold >= 0) stops.insert(f.hold);
        ASSERT_EQ(run.shots.size(), stops.size());
        for (size_t k = 0; k < run.shots.size(); ++k) {
            const int i = run.shots[k].frame;
            SCOPED_TRACE(testing::Message() << "shot " << k << " at frame " << i);
            EXPECT_EQ(frames[size_t(i)].hold, int(k));
            // The operator's view (without tremor) came within 10 px of the stop this long ago.
            const sim::Pose& stop = frames[size_t(i)].pose;
            int j = i;
            while (j > 0 && pixelsPerPoseUnit * std::hypot(frames[size_t(j - 1)].pose.x - stop.x,
                                                           frames[size_t(j - 1)].pose.y - stop.y) <
                                10)
                --j;
            EXPECT_GE(frames[size_t(i)].timestampMs - frames[size_t(j)].timestampMs, 500 - 34);
        }
    }

    // Every frame tracked and no guidance code but 106 (a move while holding) on a clean sweep.
    static void expectCleanStatusStream(const SweepRun& run) {
        std::map<int, int> counts;
        for (const StitchError s : run.statuses) ++counts[static_cast<int>(s)];
        for (const auto& [code, n] : counts)
            EXPECT_TRUE(code == 0 || code == 106) << n << " frames with status " << code;
    }

    TempDir dir;
    TestClock clock;
    Stitcher stitcher;
};

class FreeSweepTest : public SweepTrackingTest, public ::testing::WithParamInterface<bool> {
protected:
    // A straight stop-and-go sweep of `buffer` previews over `scene`, checked shot by shot.
    void expectStraightSweepAsTheTruthHasIt(cv::Size buffer, std::shared_ptr<const sim::Scene> scene, size_t stops);
};
class GuidedSweepTest : public SweepTrackingTest, public ::testing::WithParamInterface<int> {};

// Tracking as precise from frame to frame at any preview size: from the reduced preview the motion
// of the view's centre between frames is measured within 0.11 tracking pixels (root mean square)
// at 640 x 480 and 1280 x 960 alike; sampled from the preview without averaging it was 0.14 to 0.15
// at 640 x 480 and 0.18 to 0.20 at 1280 x 960.
void expectPreciseFrameSteps(const SweepRun& run) {
    std::printf("frame-to-frame error of the view's centre: %.3f tracking pixels (rms)\n", run.frameStepError);
    EXPECT_LT(run.frameStepError, 0.13);
}

// A straight free-mode sweep: a shot at every stop, one grid step from the previous shot along the
// line of travel, each step measured by tracking within 2.5 tracking pixels of the truth.
void expectEveryStepAsTheTruthHasIt(const SweepRun& result, SweepFeeder& truth) {
    for (size_t k = 1; k < result.shots.size(); ++k) {
        const Shot& shot = result.shots[k];
        SCOPED_TRACE(testing::Message() << "shot " << k);
        EXPECT_EQ(shot.target, shot.origin + cv::Point(80, 0));
        EXPECT_LT(std::abs(shot.center.x - shot.target.x), 10);
        const cv::Point2d step = truth.trueCenter(shot.frame) - truth.trueCenter(result.shots[k - 1].frame);
        const cv::Point2d error = cv::Point2d(shot.center - shot.origin) - step;
        EXPECT_LT(cv::norm(error), 2.5) << error;
    }
}

}  // namespace

// Free mode along one row, with either sensor: a shot at every stop, one grid step from the
// previous shot along the line of travel, where the ground truth has it.
void FreeSweepTest::expectStraightSweepAsTheTruthHasIt(cv::Size buffer, std::shared_ptr<const sim::Scene> scene,
                                                       size_t stops) {
    sim::SweepSettings settings = stopAndGo(sim::PathKind::Straight, 1);
    settings.bufferSize = buffer;
    const sim::Sweep sweep = sim::makeSweep(settings, std::move(scene));
    Retail::StitchConfig config = phoneConfig(buffer.height, buffer.width, 40);
    config.hasGyroscope = GetParam();
    const SweepRun result = run(sweep, true, config);
    expectOneShotPerStop(result, sweep, 1 / kPoseUnitsPerPixel);
    expectCleanStatusStream(result);
    ASSERT_EQ(result.shots.size(), stops);
    expectPlacedLikeTheTruth(result, 0.01, 0.03);
    expectPreciseFrameSteps(result);
    SweepFeeder truth(stitcher, clock, sweep);
    expectEveryStepAsTheTruthHasIt(result, truth);
}

TEST_P(FreeSweepTest, StraightStopAndGo) {
    expectStraightSweepAsTheTruthHasIt({640, 480}, testShelf(2400, 1200), 6);
}

// The same at the preview size phones deliver, 1280 x 960, over the full-size shelf, whose fine
// texture lies twice as fine in the frame: a tracking pixel covers 4 x 4 preview pixels. Taken from
// one of them, the tracking image kept the sensor's noise and aliased texture, the keypoints
// jittered, one frame's matches agreed on a view one facing off, and the fourth stop was measured
// 16 pixels short of the truth; every later stop was skipped.
TEST_P(FreeSweepTest, StraightStopAndGoAtAPhonesPreviewSize) {
    expectStraightSweepAsTheTruthHasIt({1280, 960}, testShelf(6000, 2400), 8);
}

INSTANTIATE_TEST_SUITE_P(Sensors, FreeSweepTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Rotation" : "Gravity"; });

// A free snake over two rows with a rotation sensor: a shot at every stop, each within 1 % of a
// frame's width of the truth. Chained by the affine map nearest to each alignment as the camera saw
// it, without the turns the sensors measured between shots, the rows shrank along their length and
// the shots at their ends stood 1.6 % off.
TEST_F(SweepTrackingTest, FreeSnakeStopAndGoPlacesEveryShot) {
    const sim::Sweep sweep = sim::makeSweep(stopAndGo(sim::PathKind::Snake, 2), testShelf(1900, 1200));
    const SweepRun result = run(sweep, true);
    expectOneShotPerStop(result, sweep, 1 / kPoseUnitsPerPixel);
    ASSERT_EQ(result.shots.size(), 12u);
    expectPlacedLikeTheTruth(result, 0.005, 0.01);
}

namespace {

// A guided snake of `columns` shots per row: one shot per grid cell, in the planned cell, at the
// planner's target, and where the ground truth has it relative to the first shot.
void expectEveryCellAsTheTruthHasIt(const SweepRun& result, SweepFeeder& truth, int columns) {
    for (size_t k = 0; k < result.shots.size(); ++k) {
        EXPECT_EQ(result.task.shots[k].row, result.shots[k].row) << k;
        EXPECT_EQ(result.task.shots[k].col, result.shots[k].col) << k;
    }

    // The first shot defines the plane: the grid starts at its centre. Without loop closure the
    // positions drift along the snake, by up to a tenth of a grid step.
    const cv::Point first = result.shots[1].origin;
    const cv::Point2d firstTrue = truth.trueCenter(result.shots[0].frame);
    for (size_t k = 1; k < result.shots.size(); ++k) {
        const Shot& shot = result.shots[k];
        SCOPED_TRACE(testing::Message() << "shot " << k);
        const int row = int(k) / columns, step = int(k) % columns;
        EXPECT_EQ(shot.row, row);
        EXPECT_EQ(shot.col, row % 2 == 0 ? step : columns - 1 - step);
        EXPECT_LT(cv::norm(shot.center - shot.target), 10);
        EXPECT_EQ(shot.target, first + cv::Point(80 * shot.col, 80 * shot.row));
        const cv::Point2d drift = cv::Point2d(shot.center - first) - (truth.trueCenter(shot.frame) - firstTrue);
        EXPECT_LT(cv::norm(drift), 8) << drift;
    }
}

}  // namespace

// Guided snakes over 2 and 3 rows: one shot per grid cell, in the planned cell, at the planner's
// target, and where the ground truth has it relative to the first shot.
TEST_P(GuidedSweepTest, SnakeStopAndGo) {
    const int rows = GetParam();
    // The scene's width gives 6 columns on 2 rows and 5 on 3.
    const int columns = rows == 2 ? 6 : 5;
    const sim::Sweep sweep =
        sim::makeSweep(stopAndGo(sim::PathKind::Snake, rows), testShelf(rows == 2 ? 1900 : 1450, 1200));
    const SweepRun result = run(sweep, false);
    expectOneShotPerStop(result, sweep, 1 / kPoseUnitsPerPixel);
    expectCleanStatusStream(result);
    ASSERT_EQ(result.shots.size(), size_t(rows * columns));
    expectPlacedLikeTheTruth(result, 0.015, 0.04);
    expectPreciseFrameSteps(result);
    SweepFeeder truth(stitcher, clock, sweep);
    expectEveryCellAsTheTruthHasIt(result, truth, columns);
}

// The two-row snake at 1280 x 960 over a shelf twice the size, whose texture lies twice as fine
// in the frame (6 columns again): a tracking pixel covers 4 x 4 preview pixels.
TEST_F(SweepTrackingTest, GuidedSnakeStopAndGoAtAPhonesPreviewSize) {
    sim::SweepSettings settings = stopAndGo(sim::PathKind::Snake, 2);
    settings.bufferSize = {1280, 960};
    const sim::Sweep sweep = sim::makeSweep(settings, testShelf(3800, 2400));
    const SweepRun result = run(sweep, false, phoneConfig(960, 1280, 40));
    expectOneShotPerStop(result, sweep, 1 / kPoseUnitsPerPixel);
    expectCleanStatusStream(result);
    ASSERT_EQ(result.shots.size(), 12u);
    expectPlacedLikeTheTruth(result, 0.015, 0.04);
    expectPreciseFrameSteps(result);
    SweepFeeder truth(stitcher, clock, sweep);
    expectEveryCellAsTheTruthHasIt(result, truth, 6);
}

INSTANTIATE_TEST_SUITE_P(Rows, GuidedSweepTest, ::testing::Values(2, 3));

namespace {

// Mean corner error of the shots of `row` after the best fit of the whole task to the scene, as a
// fraction of a frame's width.
double rowPlacementError(const SweepRun& run, const sim::Sweep& sweep, int row) {
    const cv::Size upright = sweep.truth.camera.size();
    const cv::Matx33d toTracking = shelfsweep::uprightToTracking(upright.width, 240);
    double sum = 0;
    int n = 0;
    for (size_t k = 0; k < run.shots.size(); ++k) {
        if (run.task.shots[k].row != row) continue;
        const auto placed = sim::mapCorners(run.task.trackingToPanorama[k] * toTracking, upright);
        const auto truth = sim::mapCorners(sweep.truth.frames[size_t(run.shots[k].frame)].homography, upright);
        for (size_t c = 0; c < 4; ++c) sum += cv::norm(sim::mapPoint(run.score.placement.panoramaToScene, placed[c]) - truth[c]);
        n += 4;
    }
    return n > 0 ? sum / n / sweep.truth.frameWidthOnScene : 0;
}

}  // namespace

// Loop closure re-anchors the second row to the first: its shots end up closer to where they truly
// are than tracking alone (alignments disabled by a minEcc out of reach) leaves them.
TEST_F(SweepTrackingTest, LoopClosureBringsTheSecondRowCloserToTheTruth) {
    const sim::Sweep sweep = sim::makeSweep(stopAndGo(sim::PathKind::Snake, 2), testShelf(1900, 1200));
    const SweepRun closed = run(sweep, false);
    Retail::StitchConfig config = simPhoneConfig();
    config.minEcc = 1.1;
    const SweepRun open = run(sweep, false, config);
    ASSERT_EQ(closed.shots.size(), 12u);
    // Without loop closure the second row keeps the drift of tracking along the snake, which can
    // carry a stop of that row beyond the shot radius of its target: here the view held 7 pixels
    // short of the tenth target. The shots it took still tell how far tracking alone places them.
    ASSERT_GE(open.shots.size(), 9u);
    const double withLoopClosure = rowPlacementError(closed, sweep, 1), without = rowPlacementError(open, sweep, 1);
    std::printf("second row placement error: %.2f %% of a frame's width with loop closure, %.2f %% without\n",
                100 * withLoopClosure, 100 * without);
    EXPECT_LT(withLoopClosure, without);
}

// Held rolled by 5 degrees from the start, the operator is told to turn clockwise and nothing is shot.
TEST_F(SweepTrackingTest, GuidedRolledSweepIsNeverShot) {
    sim::SweepSettings settings = stopAndGo(sim::PathKind::Snake, 2);
    settings.path.tiltRoll = 5;
    settings.path.maxFrames = 45;
    const sim::Sweep sweep = sim::makeSweep(settings, testShelf(1900, 1200));
    const SweepRun result = run(sweep, false);
    EXPECT_TRUE(result.shots.empty());
    EXPECT_EQ(result.statuses, std::vector<StitchError>(45, StitchError::TurnClockwise));
}

// Turning gradually left by 8 degrees after the first shot: the operator is told to turn right,
// never left, and only while the view is turned by more than the tolerance. (The tracked yaw lags
// behind a slow turn: the pose keeps the squarer of the optimised and the gyroscope's yaw.)
TEST_F(SweepTrackingTest, GuidedYawRampAsksToTurnBack) {
    sim::SweepSettings settings = stopAndGo(sim::PathKind::Snake, 2);
    settings.path.yawRamp = {0.9, 0.6, 8};
    settings.path.maxFrames = 75;
    const sim::Sweep sweep = sim::makeSweep(settings, testShelf(1900, 1200));
    const SweepRun result = run(sweep, false);
    ASSERT_EQ(result.shots.size(), 1u);
    const double firstYaw = sweep.truth.frames[0].pose.yaw;
    int turnRight = 0;
    for (size_t i = 0; i < result.statuses.size(); ++i) {
        const double yaw = (sweep.truth.frames[i].pose.yaw - firstYaw) * 180 / 3.141592653589793;
        EXPECT_NE(result.statuses[i], StitchError::TurnLeft) << i;
        if (result.statuses[i] != StitchError::TurnRight) continue;
        ++turnRight;
        EXPECT_GT(yaw, 3) << "frame " << i;
    }
    EXPECT_GT(turnRight, 20);
}
