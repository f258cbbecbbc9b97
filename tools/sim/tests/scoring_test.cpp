// Scoring: zero for the truth, the expected figure for a known distortion.
#include <gtest/gtest.h>

#include <limits>

#include <opencv2/imgproc.hpp>

#include "sim/scoring.h"
#include "test_sweeps.h"

namespace sim {
namespace {

class ScoringTest : public ::testing::Test {
protected:
    ScoringTest() : sweep_(makeSweep(test::smallSweepSettings(), test::smallShelf())) {}

    // Placements of every k-th frame into a panorama that is the scene seen through `sceneToPano`.
    std::vector<FramePlacement> placements(const cv::Matx33d& sceneToPano, int step = 1) const {
        std::vector<FramePlacement> out;
        for (const FrameTruth& f : sweep_.truth.frames)
            if (f.index % step == 0)
                out.push_back(placementFromHomography(f.index, sceneToPano * f.homography, sweep_.truth.camera.size()));
        return out;
    }

    int frames() const { return int(sweep_.truth.frames.size()); }

    Sweep sweep_;
};

TEST_F(ScoringTest, TruthScoresZeroWhateverThePanoramaFrame) {
    // A stitcher's panorama has its own origin, scale and perspective; only the fit absorbs them.
    const cv::Matx33d frames[] = {cv::Matx33d::eye(), {0.5, 0.02, -300, -0.01, 0.48, 40, 1e-5, -2e-5, 1}};
    for (const cv::Matx33d& sceneToPano : frames) {
        const PlacementScore score = scorePlacements(placements(sceneToPano), sweep_.truth, this->frames());
        ASSERT_TRUE(score.fitted);
        EXPECT_EQ(score.framesPlaced, this->frames());
        EXPECT_DOUBLE_EQ(score.placedFraction, 1.0);
        EXPECT_LT(score.maxError, 1e-3);  // the fit works in single precision
        EXPECT_NEAR(score.coverage, 1.0, 1e-9);
    }
}

TEST_F(ScoringTest, FramesPlacedTwiceAtPlusAndMinusAShiftScoreTheShift) {
    // Every frame reported twice, once moved by +d and once by -d: no global mapping can do
    // better than the truth, which leaves every corner d away.
    const double d = 6;
    std::vector<FramePlacement> shaken;
    for (const FramePlacement& p : placements(cv::Matx33d::eye())) {
        for (double sign : {1.0, -1.0}) {
            FramePlacement q = p;
            for (cv::Point2d& c : q.corners) c += sign * cv::Point2d(0.6 * d, 0.8 * d);
            shaken.push_back(q);
        }
    }
    const PlacementScore score = scorePlacements(shaken, sweep_.truth, 2 * frames());
    ASSERT_TRUE(score.fitted);
    EXPECT_NEAR(score.meanError, d, 0.01 * d);
    EXPECT_GE(score.maxError, d);
    EXPECT_LT(score.maxError, 1.1 * d);
    EXPECT_NEAR(score.meanErrorFraction, d / sweep_.truth.frameWidthOnScene, 1e-3);
}

TEST_F(ScoringTest, CountsOnlyFramesPlacedWithFiniteCorners) {
    std::vector<FramePlacement> some = placements(cv::Matx33d::eye(), 2);
    const int placed = int(some.size());
    some.push_back({1, {}});
    some.back().corners[2].x = std::numeric_limits<double>::quiet_NaN();
    const PlacementScore score = scorePlacements(some, sweep_.truth, frames());
    EXPECT_EQ(score.framesPlaced, placed);
    EXPECT_NEAR(score.placedFraction, double(placed) / frames(), 1e-12);
    EXPECT_GT(score.coverage, 0.9);

    const PlacementScore firstOnly = scorePlacements({some.front()}, sweep_.truth, frames());
    EXPECT_LT(firstOnly.coverage, 0.5);
    EXPECT_FALSE(scorePlacements({}, sweep_.truth, frames()).fitted);
    EXPECT_THROW(scorePlacements({{frames(), {}}}, sweep_.truth, frames()), std::invalid_argument);
}

TEST_F(ScoringTest, PanoramaOfTheSceneItselfScoresNoDifference) {
    const cv::Mat& scene = sweep_.scene->image;
    const cv::Matx33d sceneToPano(1, 0, 10, 0, 1, 20, 0, 0, 1);
    cv::Mat panorama;
    cv::warpPerspective(scene, panorama, sceneToPano, {scene.cols + 20, scene.rows + 40});
    const ImageScore same = scorePanorama(panorama, {}, sceneToPano.inv(), scene);
    EXPECT_GT(same.coveredPixels, 0.95 * scene.total());
    EXPECT_LT(same.meanAbsDiff, 1e-9);

    cv::Mat leftHalf = cv::Mat::zeros(panorama.size(), CV_8U);
    leftHalf.colRange(0, panorama.cols / 2).setTo(255);
    EXPECT_NEAR(scorePanorama(panorama, leftHalf, sceneToPano.inv(), scene).coveredPixels, same.coveredPixels / 2,
                0.05 * same.coveredPixels);

    const cv::Matx33d wrong = cv::Matx33d(1, 0, 25, 0, 1, 0, 0, 0, 1) * sceneToPano.inv();
    EXPECT_GT(scorePanorama(panorama, {}, wrong, scene).meanAbsDiff, 20.0);
}

// Coverage is the share of the area the whole sweep saw: one keyframe of a sweep some eight frames long covers
// an eighth of it, however exactly it is placed.
TEST(CoverageTest, OneFrameOfAWholeSweepCoversLittle) {
    const Sweep sweep =
        makeSweep(test::smallSweepSettings(), std::make_shared<Scene>(renderShelfScene({7, 2400, 400, 2})));
    const SweepTruth& truth = sweep.truth;
    const double length = cv::norm(mapPoint(truth.frames.back().homography, {truth.camera.cx, truth.camera.cy}) -
                                   mapPoint(truth.frames.front().homography, {truth.camera.cx, truth.camera.cy})) /
                          truth.frameWidthOnScene;  // frame widths between the first and the last frame
    ASSERT_GT(length, 6);
    auto placed = [&](std::vector<size_t> frames) {
        std::vector<FramePlacement> out;
        for (size_t i : frames)
            out.push_back(placementFromHomography(int(i), truth.frames[i].homography, truth.camera.size()));
        return scorePlacements(out, truth, int(truth.frames.size()));
    };
    auto every = [&](size_t step) {  // the first frame, every step-th, and the last
        std::vector<size_t> frames;
        for (size_t i = 0; i < truth.frames.size(); i += step) frames.push_back(i);
        if (frames.back() != truth.frames.size() - 1) frames.push_back(truth.frames.size() - 1);
        return frames;
    };
    const PlacementScore one = placed({truth.frames.size() / 2});
    ASSERT_EQ(one.framesPlaced, 1);
    EXPECT_LT(one.meanError, 1e-6);
    EXPECT_NEAR(one.coverage, 1 / (length + 1), 0.02);
    EXPECT_NEAR(placed(every(1)).coverage, 1, 1e-9);
    EXPECT_GT(placed(every(5)).coverage, 0.98);        // frames one frame width apart leave no gap
    const double spaced = placed(every(10)).coverage;  // two frame widths apart: about half
    EXPECT_GT(spaced, 0.45);
    EXPECT_LT(spaced, 0.65);
}

}  // namespace
}  // namespace sim
