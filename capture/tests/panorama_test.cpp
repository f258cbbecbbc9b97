// Drawing the panorama and the close-up from stored shots.
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "sim_feed.h"
#include "staged_shots.h"
#include "stitcher/stitcher.h"
#include "temp_dir.h"
#include "test_support.h"
#include "utils/utils.h"

using Retail::Frame;
using Retail::Stitcher;
using Retail::StitchError;
using Retail::Utils;

namespace {

cv::Mat solid(const cv::Vec3b& colour) {
    return cv::Mat(320, 240, CV_8UC3, cv::Scalar(colour[0], colour[1], colour[2]));
}

cv::Mat translation(double dx, double dy) {
    return cv::Mat(cv::Matx33d(1, 0, dx, 0, 1, dy, 0, 0, 1));
}

std::set<std::vector<int>> coloursOf(const cv::Mat& image) {
    std::set<std::vector<int>> colours;
    for (auto it = image.begin<cv::Vec3b>(); it != image.end<cv::Vec3b>(); ++it)
        colours.insert({(*it)[0], (*it)[1], (*it)[2]});
    return colours;
}

class PanoramaTest : public ::testing::Test {
protected:
    void startTask(bool freeMode, cv::Size canvas = {600, 400}, bool autoAdjustPov = true) {
        Retail::StitchConfig config = simPhoneConfig(10);
        config.panoWidth = canvas.width;
        config.panoHeight = canvas.height;
        config.autoAdjustPov = autoAdjustPov;
        ASSERT_EQ(stitcher.init(config), StitchError::Ok);
        ASSERT_EQ(stitcher.start(dir.path(), freeMode), StitchError::Ok);
    }

    // A free-mode shot placed by `placement` (its pose, and so its homography, stays square on).
    Frame& freeShot(int slot, const cv::Mat& image, const cv::Mat& placement) {
        Frame& shot = stageShot(stitcher, slot, image, at(0));
        shot.homographyOfPano = placement.clone();
        stitcher.mImageNumber = slot + 1;
        return shot;
    }

    TempDir dir;
    Stitcher stitcher;
};

}  // namespace

// One shot: scaled to fit, centred, on black, pixel for pixel as OpenCV warps it by the fit
// computed by hand. (A canvas 401 pixels high: no canvas pixel falls exactly half-way between two
// picture pixels, where the two ways of computing the warp may pick either.)
TEST_F(PanoramaTest, OneShotIsScaledToFitAndCentred) {
    for (const bool freeMode : {false, true}) {
        SCOPED_TRACE(freeMode ? "free" : "guided");
        startTask(freeMode, {600, 401});
        cv::Mat image(320, 240, CV_8UC3);
        cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
        Frame& shot = stageShot(stitcher, 0, image, at(0));
        Utils::setToIdentity(shot.homographyOfPano);
        stitcher.mImageNumber = 1;
        stitcher.updatePano();

        // The outline (0,0)-(240,320) has a bounding rectangle of 241 x 321 pixels.
        const double s = std::min(600.0 / 241, 401.0 / 321);
        const cv::Matx33d A(s, 0, (600 - 241 * s) / 2, 0, s, (401 - 321 * s) / 2, 0, 0, 1);
        cv::Mat expected(401, 600, CV_8UC3, cv::Scalar::all(0));
        const cv::Mat& placement = freeMode ? shot.homographyOfPano : shot.homography;  // K K^-1 in guided mode
        cv::warpPerspective(image, expected, A * cv::Matx33d(placement), expected.size(), cv::INTER_NEAREST,
                            cv::BORDER_TRANSPARENT);
        EXPECT_EQ(cv::norm(stitcher.mPano, expected, cv::NORM_INF), 0);
    }
}

// A layout twice as wide as high in a square canvas fills its width, with equal black bands above
// and below.
TEST_F(PanoramaTest, WideLayoutFillsTheWidthOfASquareCanvas) {
    startTask(true, {600, 600}, false);
    freeShot(0, solid({40, 80, 120}), translation(0, 0));
    freeShot(1, solid({200, 100, 50}), translation(402, 0));
    stitcher.updatePano();
    cv::Mat content;
    cv::cvtColor(stitcher.mPano, content, cv::COLOR_BGR2GRAY);
    const cv::Rect box = cv::boundingRect(content);
    EXPECT_EQ(box.x, 0);
    EXPECT_GE(box.width, 599);
    EXPECT_NEAR(box.y, 600 - box.y - box.height, 1);
    EXPECT_NEAR(box.height, 600 * 321.0 / 643, 1.5);
}

// Guided 2 x 3 snake, one colour per shot: later shots cover earlier ones in the panorama; the
// close-up of the last shot holds it, the previous shot, the shot above it and the previous shot's
// neighbour above, and nothing else.
TEST_F(PanoramaTest, GuidedCloseUpShowsTheLatestShotAndItsThreeNeighbours) {
    startTask(false);
    const cv::Vec3b colours[] = {{255, 0, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {128, 128, 128}};
    const int cells[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 1}, {1, 0}};
    for (int k = 0; k < 6; ++k)
        stageShot(stitcher, k, solid(colours[k]), at(80 * cells[k][1], 80 * cells[k][0]), cells[k][0], cells[k][1]);
    Frame& latest = *stitcher.mImages[5];
    latest.lastImage = stitcher.mImages[4].get();
    latest.lastRow = stitcher.mImages[0].get();
    stitcher.mImages[4]->lastRow = stitcher.mImages[1].get();
    stitcher.mImageNumber = 6;

    stitcher.updatePano();
    const auto panoColour = [&](int x, int y) {
        // Tracking-plane point (x, y) in the panorama: the layout spans (0,0)-(400,400).
        const double s = std::min(600.0 / 401, 400.0 / 401);
        const cv::Vec3b c =
            stitcher.mPano.at<cv::Vec3b>(int(y * s + (400 - 401 * s) / 2), int(x * s + (600 - 401 * s) / 2));
        return c;
    };
    EXPECT_EQ(panoColour(100, 50), colours[1]);   // covered by shots 0 and 1
    EXPECT_EQ(panoColour(300, 50), colours[2]);   // 1 and 2
    EXPECT_EQ(panoColour(300, 350), colours[4]);  // 3 and 4
    EXPECT_EQ(panoColour(50, 350), colours[5]);   // 5 alone

    stitcher.updatePanoRoi();
    const std::set<std::vector<int>> shown = coloursOf(stitcher.mPanoRoi);
    const std::set<std::vector<int>> expected = {{0, 0, 0},       {0, 255, 0},   {255, 0, 0}, {0, 0, 255},
                                                 {255, 0, 255}, {128, 128, 128}};
    EXPECT_EQ(shown, expected);
}

// Free mode: without autoAdjustPov the panorama keeps the first shot's view; with it, the view that
// lays the shots out most compactly (here the level view of shots taken with the phone rolled).
TEST_F(PanoramaTest, AutoAdjustPovChoosesTheMostCompactView) {
    for (const bool adjust : {false, true}) {
        SCOPED_TRACE(adjust ? "adjusted" : "first shot's view");
        startTask(true, {600, 400}, adjust);
        // Ten shots along a level shelf, the phone rolled by 10 degrees.
        std::vector<Frame*> shots;
        for (int k = 0; k < 10; ++k) {
            sim::Pose pose = at(100 * k);
            pose.roll = 0.17;
            shots.push_back(&stageShot(stitcher, k, solid({uchar(20 * k + 50), 90, 90}), pose));
        }
        // Chained into the first shot's picture, as ECC alignments chain them: the row runs askew.
        const cv::Matx33d firstInverse = cv::Matx33d(shots[0]->homography).inv();
        for (Frame* shot : shots) shot->homographyOfPano = cv::Mat(firstInverse * cv::Matx33d(shot->homography));
        stitcher.mImageNumber = 10;
        const cv::Rect before = stitcher.calcRoi(cv::Mat());
        stitcher.updatePano();
        const cv::Rect after = stitcher.calcRoi(cv::Mat());
        if (adjust) {
            EXPECT_LT(after.area(), before.area() * 0.9);
            EXPECT_LT(cv::norm(shots[0]->homographyOfPano, shots[0]->homography, cv::NORM_INF), 1e-9);
        } else {
            EXPECT_EQ(after, before);
            EXPECT_EQ(stitcher.mCamera->getCorners(shots[0]->homographyOfPano.ptr<double>()),
                      stitcher.mCamera->getCorners(nullptr));
        }
    }
}

// A candidate view that blows the layout up to 72 001 x 96 001 px is not the most compact one: its
// area (6.9e9) does not fit an int, where it reads as negative.
TEST_F(PanoramaTest, AutoAdjustPovComparesAreasBeyondTheIntRange) {
    startTask(true, {600, 400}, true);
    freeShot(0, solid({50, 60, 70}), translation(0, 0));
    // A second shot in the same place, whose sensor view is 300 times larger.
    Frame& second = freeShot(1, solid({70, 60, 50}), translation(0, 0));
    second.homography = cv::Mat(cv::Matx33d(300, 0, 0, 0, 300, 0, 0, 0, 1));
    ASSERT_EQ(stitcher.calcRoi(second.homography).size(), cv::Size(72001, 96001));
    stitcher.adjustPov();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(cv::norm(stitcher.mImages[size_t(i)]->homographyOfPano, translation(0, 0), cv::NORM_INF), 0) << i;
}

// Free close-up: an earlier shot that barely reaches the canvas (IoU below 0.1) is left out, one
// beside the latest shot is drawn.
TEST_F(PanoramaTest, FreeCloseUpLeavesOutShotsOffTheCanvas) {
    startTask(true, {600, 400}, false);
    freeShot(0, solid({0, 0, 255}), translation(-500, 0));   // a sliver at the canvas's left edge
    freeShot(1, solid({0, 255, 255}), translation(-150, 0));  // beside the latest shot
    freeShot(2, solid({255, 0, 0}), translation(0, 0));
    stitcher.updatePanoRoi();
    const std::set<std::vector<int>> shown = coloursOf(stitcher.mPanoRoi);
    EXPECT_EQ(shown.count({0, 0, 255}), 0u);
    EXPECT_EQ(shown.count({0, 255, 255}), 1u);
    EXPECT_EQ(shown.count({255, 0, 0}), 1u);
}

// A placement that is no plausible view leaves the layout without a size: the panorama stays
// black and nothing breaks.
TEST_F(PanoramaTest, LayoutWithoutSizeLeavesABlackPanorama) {
    startTask(true, {600, 400}, false);
    freeShot(0, solid({50, 60, 70}), translation(0, 0));
    freeShot(1, solid({50, 60, 70}), cv::Mat(cv::Matx33d(-1, 0, 240, 0, 1, 0, 0, 0, 1)));  // mirrored
    stitcher.mPano.setTo(cv::Scalar::all(9));
    stitcher.updatePano();
    EXPECT_EQ(cv::countNonZero(stitcher.mPano.reshape(1)), 0);
    EXPECT_NE(taskLog(dir).find("Empty panorama layout"), std::string::npos);
}
