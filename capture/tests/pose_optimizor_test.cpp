/*
 * Checks the pose fit on exact synthetic data: homographies computed from known poses yield
 * matched points, so the right answer is known beforehand. A fit takes a starting pose and, for
 * each reference, a homography with its point pairs; yaw and z can be held fixed, while pitch and
 * roll keep their starting values throughout. Poses are turned into a parameter vector, residuals
 * and a Jacobian are computed from that vector, and the solution is written back as a pose. The
 * tests cover the whole fit first, then the vector layout, the stacking of residuals and the
 * derivatives.
 */
#include <vector>

#include <gtest/gtest.h>

#include "optimizer/pose_optimizor.h"
#include "test_support.h"
#include "utils/utils.h"

using Retail::Camera;
using Retail::MatchedPointPair;
using Retail::Pose;
using Retail::PoseOptimizor;
using Retail::Utils;

namespace {

// Values go in storage order: r[0], r[1], r[2], then t[0], t[1], t[2]. The copy has no bounds
// check, so the list must not hold more values than mData; the callers here pass six.
void setPose(Pose& pose, std::initializer_list<double> values) {
    std::copy(values.begin(), values.end(), pose.mData.begin());
}

// Shared scene: the reference homography is derived from referencePose in the constructor, so
// changing that pose later in a test does not update referenceH. The plane keeps its default pose.
class PoseOptimizorTest : public ::testing::Test {
protected:
    PoseOptimizorTest() : camera(240, 320) {
        setPose(referencePose, {0.01, 0.05, -0.02, 0.1, -0.05, 0.01});
        setPose(truePose, {0.04, 0.07, 0.01, 0.25, 0.02, 0.05});
        referenceH = Utils::findAbsoluteHomography(referencePose, camera, plane);
    }

    // Pairs (p in the frame at `pose`, the same scene point in the frame of homography H).
    MatchedPointPair pairsFor(const Pose& pose, const cv::Mat& H, int step) const {
        return pairsBetween(Utils::findAbsoluteHomography(pose, camera, plane), H, step);
    }

    Camera camera;
    Pose plane;
    Pose referencePose;
    Pose truePose;
    cv::Mat referenceH;
};

}  // namespace

TEST_F(PoseOptimizorTest, RecoversTheFreeValuesAndKeepsTheOthers) {
    const MatchedPointPair pairs = pairsFor(truePose, referenceH, 24);
    // Entry k of the homographies belongs to entry k of the matches. Both vectors hold plain
    // pointers, so the matrices and pair lists must outlive them.
    const std::vector<const cv::Mat*> homographies = {&referenceH};
    const std::vector<const MatchedPointPair*> matches = {&pairs};

    // The start keeps the true pitch and roll; the free values start off the truth, the fixed ones
    // at it.
    const struct { bool fixYaw, fixZ; } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        Pose start, result;
        truePose.copyTo(start);
        // A fixed value that started off the truth could not be recovered and would fail the 1e-6
        // check below. Free yaw starts at 0.07 instead of 0.04, free z at 0.01 instead of 0.05.
        if (!c.fixYaw) start.r[0] += 0.03;
        if (!c.fixZ) start.t[2] -= 0.04;
        start.t[0] -= 0.06;
        start.t[1] += 0.05;
        // Filled with 9s so that a value the fit fails to write, such as the unfitted pitch and
        // roll, shows up.
        setPose(result, {9, 9, 9, 9, 9, 9});

        const int iterations =
            PoseOptimizor::optimize(start, result, homographies, matches, camera, plane, c.fixYaw, c.fixZ);
        SCOPED_TRACE(testing::Message() << "fixYaw " << c.fixYaw << ", fixZ " << c.fixZ);
        EXPECT_GT(iterations, 0);
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(result.mData[k], truePose.mData[k], 1e-6) << k;
        // Held values must equal the start bit for bit, not just nearly. A free yaw or z must
        // differ from it, which proves that the value was really fitted.
        EXPECT_EQ(result.r[1], start.r[1]);
        EXPECT_EQ(result.r[2], start.r[2]);
        EXPECT_EQ(result.r[0] == start.r[0], c.fixYaw);
        EXPECT_EQ(result.t[2] == start.t[2], c.fixZ);
    }
}

// The vector runs yaw, z, x, y. A fixed value is left out and the later ones move up: x is at
// index 2 with nothing fixed, at 1 with one value fixed and at 0 with both.
TEST_F(PoseOptimizorTest, ParameterVectorOrder) {
    const MatchedPointPair pairs = pairsFor(truePose, referenceH, 100);
    const std::vector<const cv::Mat*> homographies = {&referenceH};
    const std::vector<const MatchedPointPair*> matches = {&pairs};
    const struct {
        bool fixYaw, fixZ;
        std::vector<double> params;
    } cases[] = {
        {false, false, {0.04, 0.05, 0.25, 0.02}},
        {true, false, {0.05, 0.25, 0.02}},
        {false, true, {0.04, 0.25, 0.02}},
        {true, true, {0.25, 0.02}},
    };
    for (const auto& c : cases) {
        const PoseOptimizor optimizor(truePose, homographies, matches, camera, plane, c.fixYaw, c.fixZ);
        EXPECT_EQ(optimizor.mParamNum, static_cast<int>(c.params.size()));
        EXPECT_EQ(std::vector<double>(optimizor.pose2params()), c.params);

        // Values that are not parameters come from the starting pose.
        std::vector<double> moved(c.params);
        for (double& v : moved) v += 1;
        Pose pose;
        optimizor.params2pose(moved.data(), pose);
        EXPECT_DOUBLE_EQ(pose.t[0], 1.25);
        EXPECT_DOUBLE_EQ(pose.t[1], 1.02);
        EXPECT_DOUBLE_EQ(pose.r[0], c.fixYaw ? 0.04 : 1.04);
        EXPECT_DOUBLE_EQ(pose.t[2], c.fixZ ? 0.05 : 1.05);
        EXPECT_EQ(pose.r[1], 0.07);
        EXPECT_EQ(pose.r[2], 0.01);
    }
}

// Two references give two residual blocks in reference order; only the references' inverses are
// kept, so the homographies may change after construction.
TEST_F(PoseOptimizorTest, ResidualBlocksFollowTheReferences) {
    Pose secondPose;
    setPose(secondPose, {-0.02, 0.03, 0.0, 0.3, 0.2, -0.02});
    cv::Mat firstH = referenceH.clone();
    cv::Mat secondH = Utils::findAbsoluteHomography(secondPose, camera, plane);
    const MatchedPointPair a = pairsFor(truePose, firstH, 100);
    const MatchedPointPair b = pairsFor(truePose, secondH, 70);
    const std::vector<const cv::Mat*> both = {&firstH, &secondH};
    const std::vector<const MatchedPointPair*> bothPairs = {&a, &b};

    Pose start;
    truePose.copyTo(start);
    start.t[0] += 0.01;
    const PoseOptimizor two(start, both, bothPairs, camera, plane, false, false);
    // Each point pair contributes two residuals.
    EXPECT_EQ(two.mErrNum, static_cast<int>(2 * (a.size() + b.size())));

    const std::vector<const cv::Mat*> onlyFirst = {&firstH}, onlySecond = {&secondH};
    const std::vector<const MatchedPointPair*> onlyA = {&a}, onlyB = {&b};
    const PoseOptimizor first(start, onlyFirst, onlyA, camera, plane, false, false);
    const PoseOptimizor second(start, onlySecond, onlyB, camera, plane, false, false);
    // setTo writes into the existing buffer, so an optimizor that merely shared the matrix data
    // would be affected too.
    firstH.setTo(0);
    secondH.setTo(0);

    // One vector serves all three optimizors, since they have the same start and the same fixed
    // values.
    const cv::Mat params = two.pose2params();
    cv::Mat all(two.mErrNum, 1, CV_64F), errA(first.mErrNum, 1, CV_64F), errB(second.mErrNum, 1, CV_64F);
    two.calcError(params, all);
    first.calcError(params, errA);
    second.calcError(params, errB);
    cv::Mat expected;
    cv::vconcat(errA, errB, expected);
    EXPECT_EQ(cv::norm(all, expected, cv::NORM_INF), 0);
    // t[0] is 0.01 off: every point is off by 0.01 focal lengths, about 2.8 pixels.
    EXPECT_NEAR(cv::norm(all, cv::NORM_INF), 0.01 * camera.focal, 0.2 * camera.focal * 0.01);
}

TEST_F(PoseOptimizorTest, ComputeGivesResidualsAndCentralDifferences) {
    const MatchedPointPair pairs = pairsFor(truePose, referenceH, 60);
    const std::vector<const cv::Mat*> homographies = {&referenceH};
    const std::vector<const MatchedPointPair*> matches = {&pairs};
    const PoseOptimizor optimizor(truePose, homographies, matches, camera, plane, false, true);

    cv::Mat x = optimizor.pose2params();
    // With z fixed, index 1 is t[0]. Moving it off the true pose gives residuals that are clearly
    // not zero.
    x.at<double>(1) += 0.02;
    const cv::Mat given = x.clone();
    cv::Mat err, J;
    ASSERT_TRUE(optimizor.compute(x, err, J));
    EXPECT_EQ(cv::norm(x, given, cv::NORM_INF), 0);
    // cv::Size is width by height: one column per parameter, one row per residual.
    ASSERT_EQ(J.size(), cv::Size(optimizor.mParamNum, optimizor.mErrNum));

    cv::Mat expected(optimizor.mErrNum, 1, CV_64F);
    optimizor.calcError(x, expected);
    EXPECT_EQ(cv::norm(err, expected, cv::NORM_INF), 0);
    for (int i = 0; i < optimizor.mParamNum; ++i) {
        cv::Mat plus = x.clone(), minus = x.clone();
        // The two evaluations lie 0.001 apart, hence the factor 1000 below. The comparison is
        // exact, so a different step size in compute would fail here.
        plus.at<double>(i) += 0.0005;
        minus.at<double>(i) -= 0.0005;
        cv::Mat ePlus(optimizor.mErrNum, 1, CV_64F), eMinus(optimizor.mErrNum, 1, CV_64F);
        optimizor.calcError(plus, ePlus);
        optimizor.calcError(minus, eMinus);
        for (int r = 0; r < optimizor.mErrNum; ++r)
            EXPECT_EQ(J.at<double>(r, i), (ePlus.at<double>(r) - eMinus.at<double>(r)) * 1000) << r << ", " << i;
    }

    cv::Mat errOnly;
    // The Jacobian is optional; without it the residuals must come out the same.
    optimizor.compute(x, errOnly, cv::noArray());
    EXPECT_EQ(cv::norm(errOnly, expected, cv::NORM_INF), 0);
}
