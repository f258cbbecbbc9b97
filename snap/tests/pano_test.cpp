// The panorama of the first snap: its render, the size limits, and the choice of the best view.
#include "pano/pano.h"

#include <gtest/gtest.h>

#include <string>

#include "core/log_info.h"
#include "shelf_views.h"
#include "snap/result_sign.h"
#include "test_files.h"

namespace SNP {
namespace {

using testing::view;

cv::Mat translation(float dx, float dy) {
    return (cv::Mat_<float>(3, 3) << 1, 0, dx, 0, 1, dy, 0, 0, 1);
}

TEST(PanoTest, OnePictureRendersAloneWithAGreenOutline) {
    const cv::Mat picture = view({360, 640}, cv::Point2d(500, 200));
    const Pano pano(picture, 42, "first");
    ASSERT_EQ(pano.getFirstAddResult(), RESULT_OK);
    ASSERT_EQ(pano.getFramesSize(), 1);
    EXPECT_EQ(pano.getBestIndex(), 0);
    EXPECT_EQ(pano.getBestFrameIndex(), 42);
    const cv::Mat& panorama = pano.getPanorama();
    ASSERT_EQ(panorama.size(), picture.size());
    const cv::Rect inside(2, 2, picture.cols - 4, picture.rows - 4);
    EXPECT_EQ(cv::norm(panorama(inside), picture(inside), cv::NORM_INF), 0);
    // The outline runs along the top row and the left column, and is green there.
    for (const cv::Point p : {cv::Point(100, 0), cv::Point(0, 300), cv::Point(200, 0)}) {
        const cv::Vec3b c = panorama.at<cv::Vec3b>(p);
        EXPECT_GT(c[1], 150) << p;
        EXPECT_LT(c[0], 100) << p;
        EXPECT_LT(c[2], 100) << p;
    }
    EXPECT_EQ(pano.getLatestFrame()->getFrameUUID(), "first");
    EXPECT_EQ(cv::norm(pano.getLatestFrame()->getHomo(), cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 0);
    EXPECT_EQ(pano.getLatestFrame()->getPointsLen(), 0);
    EXPECT_EQ(pano.getLatestFrame()->getPoints(), nullptr);
}

TEST(PanoTest, AWidePanoramaIsShrunkToTwoThousandPixels) {
    const cv::Mat wide(1000, 3000, CV_8UC3, cv::Scalar(10, 20, 30));
    const Pano pano(wide, 0, "");
    ASSERT_EQ(pano.getFirstAddResult(), RESULT_OK);
    EXPECT_EQ(pano.getPanorama().size(), cv::Size(2000, 667));
}

TEST(PanoTest, APictureWithoutAreaIsRefused) {
    const Pano pano(cv::Mat(), 0, "");
    EXPECT_EQ(pano.getFirstAddResult(), RESULT_EMPTY_FRAMES);
    EXPECT_EQ(pano.getFramesSize(), 0);
    EXPECT_EQ(pano.getLatestFrame(), nullptr);
}

class PanoLimitTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = testing::freshFolder("panolog") + "/snap.log";
        LogInfo::getInstance().initConfig(log_, "T");
    }
    void TearDown() override { LogInfo::getInstance().closeConfig(); }

    std::string logText() {
        LogInfo::getInstance().closeConfig();
        return testing::readFile(log_);
    }

    std::string log_;
};

TEST_F(PanoLimitTest, ABoxOverFourTimesThePicturesIsRefusedAndUndone) {
    const cv::Mat picture(100, 100, CV_8UC3, cv::Scalar(0, 0, 200));
    Pano pano(picture, 0, "a");
    const cv::Mat before = pano.getPanorama().clone();
    cv::Mat far = translation(1000, 0);
    EXPECT_EQ(pano.add(picture, far, translation(1000, 0), cv::Mat(), 1, {1, 2, 3, 4}, "b"), RESULT_PANORAMA_TOO_LARGE);
    EXPECT_EQ(pano.getFramesSize(), 1);
    EXPECT_EQ(pano.getLatestFrame()->getFrameUUID(), "a");
    EXPECT_EQ(cv::norm(pano.getPanorama(), before, cv::NORM_INF), 0);
    EXPECT_EQ(logText(), "T SDK_LOG whole num_f:2 img w/h100/100 pano_w/h:1100/100\n");
}

TEST_F(PanoLimitTest, ABoxOverTheAreaLimitIsRefused) {
    const cv::Mat picture(1000, 1000, CV_8UC3, cv::Scalar::all(50));
    Pano pano(picture, 0, "a");
    cv::Mat far = translation(0, 40000);
    EXPECT_EQ(pano.add(picture, far, translation(0, 40000), cv::Mat(), 1, {}, "b"), RESULT_PANORAMA_TOO_LARGE);
    EXPECT_EQ(pano.getFramesSize(), 1);
    EXPECT_EQ(logText(), "T SDK_LOG large num_f:2 img w/h1000/1000 pano_w/h:1000/41000\n");
}

TEST(PanoBestViewTest, SkipsViewsThatCannotBeInvertedOrThrowCornersAway) {
    const cv::Mat picture = view({360, 640}, cv::Point2d(500, 200));
    Pano pano(picture, 10, "a");
    cv::Mat beside = translation(50, 0);
    ASSERT_EQ(pano.add(picture, beside, beside, cv::Mat(), 11, {}, "b"), RESULT_OK);
    ASSERT_EQ(pano.getFramesSize(), 2);
    pano.bestPOV();
    EXPECT_EQ(pano.getBestIndex(), 0);  // a tie keeps the earlier picture

    // Seen from picture 0, picture 1's right side lies almost at infinity, beyond the int range;
    // seen from picture 1, everything stays near.
    cv::Mat nearInfinity = translation(0, 0);
    nearInfinity.at<float>(0, 0) = 100;
    nearInfinity.at<float>(2, 0) = -0.99999f / 359;  // x = 359 goes to about 3.6e9
    pano.getFrames()[1]->setHomo(nearInfinity);
    pano.bestPOV();
    EXPECT_EQ(pano.getBestIndex(), 1);
    EXPECT_EQ(pano.getBestFrameIndex(), 11);

    // A singular homography cannot be a view.
    pano.getFrames()[1]->setHomo(cv::Mat::zeros(3, 3, CV_32F));
    pano.bestPOV();
    EXPECT_EQ(pano.getBestIndex(), 0);
    EXPECT_EQ(pano.getBestFrameIndex(), 10);
}

}  // namespace
}  // namespace SNP
