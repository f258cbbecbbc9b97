// ECC refinement of a pairwise matrix: the three score bands decide what happens to the matrix.
#include <string>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "geometry_test_support.h"
#include "platform/log_capture.h"
#include "stitch/stitch_utils/ecc_refinement.h"
#include "stream_test_support.h"

namespace {

using namespace streamtest;
using stitchsdk::refineHomographyECC;

// Grey texture smooth enough that the alignment's own 5 x 5 blur leaves its correlations as they are.
cv::Mat smoothNoise(int seed) {
    return smoothTexture({480, 360}, CV_8UC1, seed, 3);
}

class EccRefinementTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const cv::Mat& image) const { return writePng(dir, name, image); }

    // The template blended with unrelated texture so that their correlation coefficient is `target`
    // (within 0.01).
    cv::Mat blendedTo(double target) const {
        double low = 0, high = 1;
        cv::Mat blend;
        for (int i = 0; i < 30; ++i) {
            const double alpha = (low + high) / 2;
            cv::addWeighted(a, alpha, other, 1 - alpha, 0, blend);
            const double ecc = cv::computeECC(a, blend);
            if (std::abs(ecc - target) < 0.01) return blend;
            (ecc < target ? low : high) = alpha;
        }
        ADD_FAILURE() << "no blend reaches " << target;
        return blend;
    }

    ScratchDir dir;
    const cv::Mat a = smoothNoise(1);
    const cv::Mat other = smoothNoise(2);
};

TEST_F(EccRefinementTest, MiddleScoresLeaveTheMatrix) {
    const cv::Mat given = shift(0.4, 0);
    cv::Mat H = given.clone();
    platform::LogCapture log;
    EXPECT_EQ(refineHomographyECC(write("a", a), write("b", blendedTo(0.45)), H), 0);
    EXPECT_TRUE(log.contains("ECC score: 0.4"));
    EXPECT_EQ(difference(H, given), 0);
    EXPECT_FALSE(log.contains("Refined homography found"));
}

TEST_F(EccRefinementTest, LowScoresGiveTheIdentity) {
    cv::Mat H = shift(0.4, 0);
    platform::LogCapture log;
    EXPECT_EQ(refineHomographyECC(write("a", a), write("b", blendedTo(0.2)), H), 0);
    EXPECT_TRUE(log.contains("ECC score: 0.2") || log.contains("ECC score: 0.1"));
    EXPECT_EQ(difference(H, identity()), 0);
    EXPECT_EQ(H.type(), CV_32F);
}

TEST_F(EccRefinementTest, HighScoresTakeTheRefinedMatrix) {
    // B is the template moved 3 pixels to the right: B(x + 3) = A(x), the warp ECC finds from A to B.
    cv::Mat b;
    cv::warpAffine(a, b, cv::Matx23d(1, 0, 3, 0, 1, 0), a.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    cv::Mat H = identity();
    platform::LogCapture log;
    EXPECT_EQ(refineHomographyECC(write("a", a), write("b", b), H), 0);
    EXPECT_TRUE(log.contains("Refined homography found, ECC score: 0.9"));
    ASSERT_EQ(H.type(), CV_32F);
    EXPECT_NEAR(H.at<float>(0, 2), 3, 0.2);
    EXPECT_NEAR(H.at<float>(1, 2), 0, 0.2);
}

TEST_F(EccRefinementTest, AFailedAlignmentScoresZero) {
    cv::Mat H = shift(0.4, 0);
    platform::LogCapture log;
    EXPECT_EQ(refineHomographyECC(write("a", a), dir / "missing.png", H), 0);
    EXPECT_TRUE(log.contains("Error: findTransformECC failed, "));
    EXPECT_TRUE(log.contains("ECC score: 0.000000"));
    EXPECT_EQ(difference(H, identity()), 0);
}

}  // namespace
