// The panorama of the first snap: its render, the size limits, and the choice of the best view.
#include "pano/pano.h"

#include <gtest/gtest.h>

#include <string>

#include <opencv2/imgproc.hpp>

#include "core/log_info.h"
#include "shelf_views.h"
#include "snap/result_sign.h"
#include "test_files.h"

namespace SNP {
namespace {

using testing::translation;
using testing::view;

cv::Mat scaling(float s) {
    return (cv::Mat_<float>(3, 3) << s, 0, 0, 0, s, 0, 0, 0, 1);
}

const cv::Size kPicture(360, 640);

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
        log_ = dir_ / "snap.log";
        LogInfo::getInstance().initConfig(log_, "T");
    }
    void TearDown() override { LogInfo::getInstance().closeConfig(); }

    std::string logText() {
        LogInfo::getInstance().closeConfig();
        return testing::readFile(log_);
    }

    testing::TempDir dir_{"panolog"};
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

TEST(PanoTest, PicturesSideBySideFillTheirCanvas) {
    for (const int dx : {40, 123, 200}) {
        const cv::Mat left = view(kPicture, cv::Point2d(500, 200));
        const cv::Mat right = view(kPicture, cv::Point2d(500 + dx, 200));
        Pano pano(left, 0, "left");
        cv::Mat h = translation(float(dx), 0);
        ASSERT_EQ(pano.add(right, h, h, cv::Mat(), 1, {}, "right"), RESULT_OK) << dx;
        const cv::Mat& panorama = pano.getPanorama();
        ASSERT_EQ(panorama.size(), cv::Size(360 + dx, 640)) << dx;
        // Away from the outlines, every pixel is the picture's own: the right one drawn over the left.
        const cv::Rect rightInside(dx + 2, 2, 360 - 4, 640 - 4), leftInside(2, 2, dx - 4, 640 - 4);
        EXPECT_EQ(cv::norm(panorama(rightInside), right(cv::Rect(2, 2, 360 - 4, 640 - 4)), cv::NORM_INF), 0) << dx;
        EXPECT_EQ(cv::norm(panorama(leftInside), left(cv::Rect(2, 2, dx - 4, 640 - 4)), cv::NORM_INF), 0) << dx;
        ASSERT_EQ(pano.getPanoramaHomographies().size(), 2u);
        EXPECT_LT(cv::norm(pano.getPanoramaHomographies()[1] - cv::Matx33d(1, 0, dx, 0, 1, 0, 0, 0, 1)), 1e-3) << dx;
    }
}

TEST(PanoTest, TheBestViewIsThePlaneWithTheSmallestPanorama) {
    // Picture 1 sees the shelf at half the scale of the others: in its plane the whole panorama is a
    // quarter of the size it is in theirs.
    const cv::Mat picture = view(kPicture, cv::Point2d(500, 200));
    Pano pano(picture, 10, "a");
    cv::Mat h1 = scaling(2);
    ASSERT_EQ(pano.add(picture, h1, h1, cv::Mat(), 11, {}, "b"), RESULT_OK);
    cv::Mat h2 = scaling(0.5f) * translation(200, 0);
    ASSERT_EQ(pano.add(picture, h2, h2, cv::Mat(), 12, {}, "c"), RESULT_OK);
    EXPECT_EQ(pano.getBestIndex(), 1);
    EXPECT_EQ(pano.getBestFrameIndex(), 11);
    EXPECT_EQ(pano.getPanorama().size(), kPicture);

    // A far picture that is smaller still takes the best view in its failed render; once it is gone
    // again the best view is one of the pictures that stay.
    LogInfo::getInstance().closeConfig();
    cv::Mat far = scaling(4) * translation(6000, 0);
    EXPECT_EQ(pano.add(picture, far, far, cv::Mat(), 13, {}, "d"), RESULT_PANORAMA_TOO_LARGE);
    EXPECT_EQ(pano.getFramesSize(), 3);
    EXPECT_EQ(pano.getBestIndex(), 1);
    EXPECT_EQ(pano.getBestFrameIndex(), 11);
}

TEST(PanoTest, AStrangePictureIsRefusedAndLeavesNoPanorama) {
    const cv::Mat picture = view(kPicture, cv::Point2d(500, 200));
    Pano pano(picture, 0, "a");
    // The right side of the new picture crosses its left side.
    const std::vector<cv::Point2f> corners = {{0, 0}, {359, 0}, {359, 639}, {0, 639}};
    const std::vector<cv::Point2f> twisted = {{100, 0}, {459, 0}, {-100, 639}, {259, 639}};
    cv::Mat h;
    cv::getPerspectiveTransform(corners, twisted).convertTo(h, CV_32F);
    EXPECT_EQ(pano.add(picture, h, h, cv::Mat(), 1, {1, 2, 3, 4}, "b"), RESULT_STRANGE_POLYGON);
    EXPECT_EQ(pano.getFramesSize(), 1);
    EXPECT_EQ(pano.getLatestFrame()->getFrameUUID(), "a");
    EXPECT_TRUE(pano.getPanorama().empty());
    EXPECT_TRUE(pano.getPanoramaHomographies().empty());
    // The next render draws the picture that stayed.
    EXPECT_EQ(pano.render(), RESULT_OK);
    EXPECT_EQ(pano.getPanorama().size(), kPicture);
}

TEST(PanoTest, RemovingPictures) {
    const cv::Mat picture = view(kPicture, cv::Point2d(500, 200));
    Pano pano(picture, 0, "a");
    cv::Mat h = translation(80, 0);
    ASSERT_EQ(pano.add(picture, h, h, cv::Mat(), 1, {}, "b"), RESULT_OK);
    EXPECT_TRUE(pano.backOne());
    EXPECT_EQ(pano.getFramesSize(), 1);
    EXPECT_EQ(pano.getPanorama().size(), cv::Size(440, 640));  // not rendered again
    EXPECT_TRUE(pano.backOne());
    EXPECT_FALSE(pano.backOne());
    EXPECT_EQ(pano.getLatestFrame(), nullptr);

    Pano other(picture, 0, "a");
    other.clear();
    EXPECT_EQ(other.getFramesSize(), 0);
    EXPECT_EQ(other.render(), RESULT_OK);
    EXPECT_TRUE(other.getPanorama().empty());
}

// Pictures warped into the part of the canvas each covers give the canvas that warps over the whole
// of it give, and the panorama homographies say where each picture went, shrink included.
TEST(PanoTest, PanoramaHomographiesDescribeTheDrawnPanorama) {
    const cv::Mat a = view(kPicture, cv::Point2d(500, 200));
    const cv::Mat b = view(kPicture, cv::Point2d(700, 220));
    const cv::Mat c = view(kPicture, cv::Point2d(1500, 200));
    const std::vector<cv::Point2f> corners = {{0, 0}, {360, 0}, {360, 640}, {0, 640}};
    const std::vector<cv::Point2f> keystoned = {{190, 15}, {560, 35}, {550, 630}, {205, 660}};
    cv::Mat hb;
    cv::getPerspectiveTransform(corners, keystoned).convertTo(hb, CV_32F);
    Pano pano(a, 0, "a");
    ASSERT_EQ(pano.add(b, hb, hb, cv::Mat(), 1, {}, "b"), RESULT_OK);
    const cv::Mat& panorama = pano.getPanorama();
    const std::vector<cv::Matx33d>& hs = pano.getPanoramaHomographies();
    ASSERT_EQ(hs.size(), 2u);
    cv::Mat expected = cv::Mat::zeros(panorama.size(), CV_8UC3);
    cv::Mat outlines = cv::Mat::zeros(panorama.size(), CV_8U);
    const cv::Mat pictures[] = {a, b};
    for (size_t i = 0; i < 2; ++i) {
        cv::warpPerspective(pictures[i], expected, cv::Mat(hs[i]), expected.size(), cv::INTER_LINEAR,
                            cv::BORDER_TRANSPARENT);
        std::vector<cv::Point2f> outline;
        cv::perspectiveTransform(corners, outline, cv::Mat(hs[i]));
        std::vector<cv::Point> drawn(outline.begin(), outline.end());
        cv::polylines(outlines, drawn, true, 255, 7);
    }
    cv::Mat difference;
    cv::absdiff(panorama, expected, difference);
    difference.setTo(0, outlines);
    EXPECT_LE(cv::norm(difference, cv::NORM_INF), 1);
    EXPECT_GT(cv::countNonZero(cv::Mat(outlines == 0)), panorama.total() / 2);

    // A third picture far to the right makes the panorama wider than 2000 pixels: it is shrunk, and
    // so are the homographies.
    cv::Mat hc = hb.inv() * translation(1800, 0);
    ASSERT_EQ(pano.add(c, hc, hc, cv::Mat(), 2, {}, "c"), RESULT_OK);
    ASSERT_EQ(pano.getPanorama().cols, 2000);
    cv::Mat warped = cv::Mat::zeros(pano.getPanorama().size(), CV_8UC3);
    cv::warpPerspective(c, warped, cv::Mat(pano.getPanoramaHomographies()[2]), warped.size());
    cv::Mat inside;
    cv::erode(cv::Mat(warped != 0), inside, cv::Mat(), cv::Point(-1, -1), 3);
    cv::extractChannel(inside, inside, 0);
    cv::Mat shrunkDifference;
    cv::absdiff(pano.getPanorama(), warped, shrunkDifference);
    EXPECT_LT(cv::mean(shrunkDifference, inside)[1], 8.0);
}

}  // namespace
}  // namespace SNP
