// The tracking frame: working copies, the corner-count rule, the plausibility test, and the
// direction and composition of the homographies map() finds.
#include "tracker/snp_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/cvUtil/cv_sift.h"
#include "shelf_views.h"

namespace SNP {
namespace {

using testing::view;

const cv::Size kWorking(180, 320);
const cv::Point2d kCentre(89.5, 159.5);

// A dark picture with `count` bright 3 x 3 dots on a 14-pixel grid from the top (exactly one
// corner each), and `below` more from y = 180 on, far enough for optical flow not to mix them up.
cv::Mat dots(int count, int below = 0) {
    cv::Mat picture(kWorking, CV_8UC3, cv::Scalar::all(40));
    const auto grid = [&](int n, int top) {
        int placed = 0;
        for (int y = top; y < 312 && placed < n; y += 14)
            for (int x = 8; x < 172 && placed < n; x += 14, ++placed)
                cv::rectangle(picture, {x, y, 3, 3}, cv::Scalar::all(220), cv::FILLED);
    };
    grid(count, 8);
    grid(below, 180);
    return picture;
}

// Where the homography of `frame` sends `p`.
cv::Point2d apply(const SnpFrame& frame, cv::Point2d p) {
    const cv::Matx33d h = frame.getHomo();
    const cv::Vec3d m = h * cv::Vec3d(p.x, p.y, 1);
    return {m[0] / m[2], m[1] / m[2]};
}

cv::Matx33d shift(double x, double y) {
    return {1, 0, x, 0, 1, y, 0, 0, 1};
}

TEST(SnpFrameTest, WorkingCopyAtMost180Columns) {
    const cv::Mat narrow = view({170, 300}, cv::Point2d(400, 100));
    const SnpFrame a(narrow, 3, "a");
    EXPECT_EQ(a.getImage().size(), narrow.size());
    EXPECT_NE(a.getImage().data, narrow.data);
    EXPECT_EQ(cv::norm(a.getImage(), narrow, cv::NORM_INF), 0);

    const cv::Mat wide = view({360, 640}, cv::Point2d(400, 100));
    const SnpFrame b(wide, 4, "b");
    EXPECT_EQ(b.getImage().size(), cv::Size(180, 320));
    EXPECT_EQ(b.getLargeImage().size(), wide.size());
    EXPECT_EQ(b.getGrayImage().type(), CV_8U);
    EXPECT_LE(b.getPoints().size(), 350u);
    EXPECT_GT(b.getPoints().size(), 100u);
    EXPECT_EQ(cv::norm(b.getHomo(), cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 0);
    EXPECT_EQ(b.getFrameIndex(), 4);
    EXPECT_EQ(b.getFrameUUID(), "b");
}

TEST(SnpFrameTest, NeedsMoreThanAQuarterOfTheOthersCorners) {
    const SnpFrame other(dots(41, 119), 0, "");
    ASSERT_EQ(other.getPoints().size(), 160u);
    SnpFrame forty(dots(40), 1, "");
    SnpFrame fortyOne(dots(41), 2, "");
    ASSERT_EQ(forty.getPoints().size(), 40u);
    ASSERT_EQ(fortyOne.getPoints().size(), 41u);
    EXPECT_FALSE(forty.map(other, true));
    EXPECT_TRUE(fortyOne.map(other, true));
    EXPECT_LT(cv::norm(fortyOne.getHomo(), cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 1e-3);
}

TEST(SnpFrameTest, PlausibilityTable) {
    const auto h = [](float a, float b, float d) { return cv::Mat(cv::Matx33f(a, b, 3, 0, d, 4, 0, 0, 1)); };
    const struct {
        cv::Mat h;
        bool strict, loose;
    } cases[] = {
        {h(1, 0, 1), true, true},       {h(0.8f, 0, 1), false, true},   {h(1, -0.2f, 1), false, true},
        {h(1.2f, 0, 1), false, true},   {h(1, 0, 1.31f), false, false}, {h(0.69f, 0, 1), false, false},
        {h(1, 0.31f, 1), false, false}, {h(1, 0, -1), false, false},    {h(0.85f, 0.15f, 1.15f), true, true},
        {h(NAN, 0, 1), false, false},   {cv::Mat(), false, false},      {cv::Mat::eye(2, 2, CV_32F), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SnpFrame::isFeasible(c.h, true), c.strict) << c.h;
        EXPECT_EQ(SnpFrame::isFeasible(c.h, false), c.loose) << c.h;
    }
    cv::Mat wide;
    h(0.8f, 0, 1).convertTo(wide, CV_64F);
    EXPECT_TRUE(SnpFrame::isFeasible(wide, false));
    EXPECT_FALSE(SnpFrame::isFeasible(wide, true));
}

TEST(SnpFrameTest, HomographyMapsTheOtherFrameIntoThisOne) {
    // This picture's content sits 5 pixels right of and 3 below where the other picture has it.
    const SnpFrame other(view(kWorking, cv::Point2d(600, 300)), 0, "");
    SnpFrame moved(view(kWorking, cv::Point2d(595, 297)), 1, "");
    ASSERT_TRUE(moved.map(other, true));
    const cv::Point2d p = apply(moved, {50, 60});
    EXPECT_NEAR(p.x, 55, 0.3);
    EXPECT_NEAR(p.y, 63, 0.3);
    EXPECT_NEAR(moved.offset(), std::sqrt(34.0), 0.3);
}

TEST(SnpFrameTest, ChainedHomographiesComposeFromTheReference) {
    // The reference; a second view moved by (40, -30); a third view turned by 4 degrees about its
    // centre against the second. A reference point's place in the third view is the turn applied
    // after the move.
    const cv::Point2d o(700, 350);
    const SnpFrame reference(view(kWorking, o), 0, "");
    SnpFrame moved(view(kWorking, o - cv::Point2d(40, -30)), 1, "");
    ASSERT_TRUE(moved.map(reference, true));
    const double a = 4 * CV_PI / 180;
    const cv::Matx33d turn(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1);
    const cv::Matx33d thirdToShelf =
        shift(o.x - 40 + kCentre.x, o.y + 30 + kCentre.y) * turn.t() * shift(-kCentre.x, -kCentre.y);
    SnpFrame turned(view(kWorking, thirdToShelf), 2, "");
    ASSERT_TRUE(turned.map(moved, true));
    for (const cv::Point2d q : {cv::Point2d(60, 90), cv::Point2d(120, 200), cv::Point2d(100, 150)}) {
        const cv::Vec3d inThird = shift(kCentre.x, kCentre.y) * turn * shift(-kCentre.x, -kCentre.y) *
                                  cv::Vec3d(q.x + 40, q.y - 30, 1);
        const cv::Point2d got = apply(turned, q);
        EXPECT_NEAR(got.x, inThird[0] / inThird[2], 0.6) << q;
        EXPECT_NEAR(got.y, inThird[1] / inThird[2], 0.6) << q;
    }
}

TEST(SnpFrameTest, ImplausibleFlowFallsBackToSiftOnlyWhenAllowed) {
    // This picture shows the other one shrunk to 0.8 about the centre: a zoom the flow test refuses.
    const cv::Point2d o(1160, 330);
    const SnpFrame other(view(kWorking, o), 0, "");
    const cv::Matx33d shrunkToShelf = shift(o.x + kCentre.x, o.y + kCentre.y) *
                                      cv::Matx33d(1 / 0.8, 0, 0, 0, 1 / 0.8, 0, 0, 0, 1) *
                                      shift(-kCentre.x, -kCentre.y);
    const cv::Mat shrunk = view(kWorking, shrunkToShelf);
    vis::CvSift& sift = vis::CvSift::getInstance();

    SnpFrame strict(shrunk, 1, "");
    const long before = sift.getProjectCalls();
    EXPECT_FALSE(strict.map(other, true));
    EXPECT_EQ(sift.getProjectCalls(), before);
    EXPECT_EQ(cv::norm(strict.getHomo(), cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 0);

    SnpFrame loose(shrunk, 2, "");
    ASSERT_TRUE(loose.map(other, false));
    EXPECT_EQ(sift.getProjectCalls(), before + 1);
    EXPECT_NEAR(loose.getHomo().at<float>(0, 0), 0.8, 0.02);
    const cv::Point2d c = apply(loose, {20, 30});
    EXPECT_NEAR(c.x, kCentre.x + 0.8 * (20 - kCentre.x), 1.0);
    EXPECT_NEAR(c.y, kCentre.y + 0.8 * (30 - kCentre.y), 1.0);
}

TEST(SnpFrameTest, FramesOfAnotherSizeOrWithoutCornersAreNotTracked) {
    const SnpFrame other(view(kWorking, cv::Point2d(600, 300)), 0, "");
    SnpFrame smaller(view({160, 320}, cv::Point2d(600, 300)), 1, "");
    EXPECT_FALSE(smaller.map(other, false));
    SnpFrame flat(cv::Mat(kWorking, CV_8UC3, cv::Scalar::all(90)), 2, "");
    EXPECT_FALSE(flat.map(other, false));
    // Three tracked corners cannot give a homography (the estimation would throw).
    SnpFrame three(dots(3), 3, "");
    const SnpFrame threeToo(dots(3), 4, "");
    EXPECT_FALSE(three.map(threeToo, false));
}

}  // namespace
}  // namespace SNP
