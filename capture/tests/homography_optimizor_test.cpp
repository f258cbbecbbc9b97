/*
 * Checks the optimiser that refines the homographies of several frames together from the point
 * pairs matched between them. The fixture builds pairs from known homographies and starts two
 * frames slightly off, so the optimiser has a known answer to reach. The tests cover the full run,
 * then the layout of the parameter vector, then the Jacobian against a plain numerical one. Every
 * listed frame owns eight consecutive parameters, in list order, and entry (2,2) stays at 1.
 */
#include <vector>

#include <gtest/gtest.h>

#include "optimizer/homography_optimizor.h"
#include "test_support.h"
#include "utils/utils.h"

using Retail::Camera;
using Retail::Frame;
using Retail::HomographyOptimizor;
using Retail::MatchedPointPair;
using Retail::Pose;
using Retail::Utils;

namespace {

// Takes up to six values, rotation before translation; the copy does not check the count, and
// values left out stay zero.
cv::Mat homographyOf(std::initializer_list<double> values, const Camera& camera) {
    Pose pose, plane;
    std::copy(values.begin(), values.end(), pose.mData.begin());
    return Utils::findAbsoluteHomography(pose, camera, plane);
}

// Homographies that differ by a factor map points alike, so they are compared only after entry
// (2,2) is scaled to 1.
cv::Mat normalised(const cv::Mat& H) {
    return H / H.at<double>(2, 2);
}

// f0 stays out of the optimised list and keeps its homography; f1 refers to f0, f2 to f0 and f1;
// `loner` refers to nothing and nothing refers to it.
class HomographyOptimizorTest : public ::testing::Test {
protected:
    HomographyOptimizorTest()
        : config(phoneTrackingConfig()),
          camera(&config),
          f0(&config, false),
          f1(&config, false),
          f2(&config, false),
          loner(&config, false) {
        truth0 = homographyOf({0, 0.02, 0, 0, 0, 0}, camera);
        truth1 = homographyOf({0.03, 0.01, 0.01, 0.3, 0.02, 0.02}, camera);
        truth2 = homographyOf({-0.02, 0.04, -0.01, 0.55, -0.03, -0.03}, camera);
        f0.homography = truth0.clone();
        f1.references[&f0] = pairsBetween(truth1, truth0, 40);
        f2.references[&f0] = pairsBetween(truth2, truth0, 60);
        f2.references[&f1] = pairsBetween(truth2, truth1, 45);
        // Starts off the truth, with entry (2,2) away from 1.
        const cv::Matx33d nudge1(1.01, 0.004, 3, -0.003, 0.99, -2, 1e-5, 0, 1);
        const cv::Matx33d nudge2(0.99, -0.003, -2, 0.004, 1.01, 3, 0, 1e-5, 1);
        // The nudge is applied in the frame's own pixels, before the true mapping: it moves the
        // origin by (3, -2) and scales by about 1 %. The factor 2.5 changes the entries but not
        // the mapping.
        f1.homography = cv::Mat(cv::Matx33d(truth1) * nudge1) * 2.5;
        f2.homography = cv::Mat(cv::Matx33d(truth2) * nudge2) * 0.4;
        loner.homography = homographyOf({0, 0, 0, -0.4, 0, 0}, camera);
    }

    // Declared before the camera and frames, which take its address while they are constructed.
    Retail::StitchConfig config;
    Camera camera;
    Frame f0, f1, f2, loner;
    cv::Mat truth0, truth1, truth2;
};

}  // namespace

TEST_F(HomographyOptimizorTest, RecoversTheHomographiesAndLeavesTheFramesAlone) {
    const std::vector<Frame*> frames = {&f1, &f2};
    const cv::Mat start1 = f1.homography.clone(), start2 = f2.homography.clone();
    // The entry for f0 is stale on purpose: the size of 2 below shows that the result holds the
    // optimised frames only.
    HomographyOptimizor::Homographies Hs = {{&f0, cv::Mat::eye(3, 3, CV_64F)}};

    EXPECT_GT(HomographyOptimizor::optimize(frames, Hs), 0);
    ASSERT_EQ(Hs.size(), 2u);
    ASSERT_EQ(Hs.count(&f1), 1u);
    ASSERT_EQ(Hs.count(&f2), 1u);
    EXPECT_EQ(Hs[&f1].at<double>(2, 2), 1);
    EXPECT_EQ(Hs[&f2].at<double>(2, 2), 1);
    EXPECT_LT(cv::norm(Hs[&f1], normalised(truth1), cv::NORM_INF), 1e-6);
    EXPECT_LT(cv::norm(Hs[&f2], normalised(truth2), cv::NORM_INF), 1e-6);

    EXPECT_EQ(cv::norm(f1.homography, start1, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(f2.homography, start2, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(f0.homography, truth0, cv::NORM_INF), 0);
}

TEST_F(HomographyOptimizorTest, ParametersAreNormalisedAndOwnedByFrame) {
    const std::vector<Frame*> frames = {&f1, &loner, &f2};
    const HomographyOptimizor optimizor(frames);
    // Three frames of eight parameters; `loner` counts here although it adds no residuals. Each
    // point pair contributes two residuals.
    EXPECT_EQ(optimizor.mParamNum, 24);
    EXPECT_EQ(optimizor.mErrNum, static_cast<int>(2 * (f1.references[&f0].size() + f2.references[&f0].size() +
                                                       f2.references[&f1].size())));

    const cv::Mat params = optimizor.getParam();
    ASSERT_EQ(params.size(), cv::Size(1, 24));
    // The 3 x 3 matrix is read row by row as a column of nine, and the last one, entry (2,2), is
    // dropped.
    const cv::Mat expected1 = normalised(f1.homography).reshape(1, 9).rowRange(0, 8);
    EXPECT_LT(cv::norm(params.rowRange(0, 8), expected1, cv::NORM_INF), 1e-15);

    HomographyOptimizor::Homographies Hs;
    optimizor.updateParam(params.ptr<double>(), Hs);
    ASSERT_EQ(Hs.size(), 3u);
    EXPECT_EQ(Hs[&f2].at<double>(2, 2), 1);
    EXPECT_LT(cv::norm(Hs[&f2], normalised(f2.homography), cv::NORM_INF), 1e-12);

    // Tests both ends of each block: 0 and 7 belong to f1, 8 and 15 to `loner`, 16 and 23 to f2.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(optimizor.getFrameByParamIndex(8 * k), frames[k]);
        EXPECT_EQ(optimizor.getFrameByParamIndex(8 * k + 7), frames[k]);
    }
}

// The Jacobian is evaluated block by block; it must equal the plain central differences of all
// residuals, zero columns of the frame that takes part in no block included.
TEST_F(HomographyOptimizorTest, BlockJacobianEqualsDenseCentralDifferences) {
    const std::vector<Frame*> frames = {&f1, &loner, &f2};
    const HomographyOptimizor optimizor(frames);
    const cv::Mat x = optimizor.getParam();
    cv::Mat err, J;
    ASSERT_TRUE(optimizor.compute(x, err, J));
    ASSERT_EQ(J.size(), cv::Size(optimizor.mParamNum, optimizor.mErrNum));
    EXPECT_EQ(cv::norm(x, optimizor.getParam(), cv::NORM_INF), 0);

    std::vector<double> plus(optimizor.mErrNum), minus(optimizor.mErrNum);
    for (int j = 0; j < optimizor.mParamNum; ++j) {
        // Clones are needed because a plain cv::Mat copy shares its data, and the steps would pile
        // up in x.
        cv::Mat p = x.clone(), m = x.clone();
        p.at<double>(j) += 0.0005;
        m.at<double>(j) -= 0.0005;
        optimizor.calcErr(p.ptr<double>(), plus.data());
        optimizor.calcErr(m.ptr<double>(), minus.data());
        // The two steps of 0.0005 lie 0.001 apart, hence the factor 1000. The comparison is exact,
        // so changing the step or the order of arithmetic in `compute` can fail it by a rounding
        // error.
        for (int i = 0; i < optimizor.mErrNum; ++i)
            ASSERT_EQ(J.at<double>(i, j), (plus[i] - minus[i]) * 1000) << i << ", " << j;
    }
    // Columns 8 to 15 are those of `loner`. The check on f1's columns keeps an all-zero Jacobian
    // from passing.
    EXPECT_EQ(cv::countNonZero(J.colRange(8, 16)), 0);
    EXPECT_GT(cv::countNonZero(J.colRange(0, 8)), 0);

    std::vector<double> residuals(optimizor.mErrNum);
    optimizor.calcErr(x.ptr<double>(), residuals.data());
    EXPECT_EQ(cv::norm(err, cv::Mat(residuals), cv::NORM_INF), 0);
}
