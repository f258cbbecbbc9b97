// Feature projection between two grey pictures.
#include "core/cvUtil/cv_sift.h"

#include <gtest/gtest.h>

#include "platform/log_capture.h"
#include "shelf_views.h"

namespace SNP::vis {
namespace {

using SNP::testing::grey;
using SNP::testing::view;

// One shelf scene is cut at two origins a fraction of a pixel apart, so the right homography is
// known in advance and the projection can be judged without a stored result.
TEST(CvSiftTest, RecoversAKnownShiftWithConsistentCorrespondences) {
    const cv::Size size(180, 320);
    const cv::Mat src = grey(view(size, cv::Point2d(1160, 330)));
    const cv::Mat dst = grey(view(size, cv::Point2d(1167.3, 325.4)));
    const Projection p = CvSift::getInstance().project(src, dst, true);
    ASSERT_FALSE(p.homography.empty());
    EXPECT_EQ(p.homography.type(), CV_32F);
    const cv::Matx33f h = p.homography;
    // dst pixel x shows what src pixel x + (7.3, -4.6) shows: dst = src - (7.3, -4.6).
    for (const cv::Point2f corner :
         {cv::Point2f(0, 0), cv::Point2f(179, 0), cv::Point2f(179, 319), cv::Point2f(0, 319)}) {
        // The third coordinate has to be divided out before pixels are compared. The corner (179,
        // 319) should land near (171.7, 323.6).
        const cv::Vec3f m = h * cv::Vec3f(corner.x, corner.y, 1);
        EXPECT_NEAR(m[0] / m[2], corner.x - 7.3, 0.5);
        EXPECT_NEAR(m[1] / m[2], corner.y + 4.6, 0.5);
    }
    // Each correspondence takes four numbers: x and y in src, then x and y in dst. Forty numbers
    // are therefore ten correspondences.
    ASSERT_GE(p.points.size(), 40u);
    ASSERT_EQ(p.points.size() % 4, 0u);
    EXPECT_EQ(p.mask.type(), CV_8U);
    // The mask covers all matches while points lists only the kept ones, hence four numbers for
    // each nonzero mask entry.
    EXPECT_EQ(static_cast<size_t>(cv::countNonZero(p.mask)) * 4, p.points.size());
    for (size_t i = 0; i < p.points.size(); i += 4) {
        const cv::Vec3f m = h * cv::Vec3f(float(p.points[i]), float(p.points[i + 1]), 1);
        EXPECT_LT(cv::norm(cv::Point2f(m[0] / m[2], m[1] / m[2]) -
                           cv::Point2f(float(p.points[i + 2]), float(p.points[i + 3]))),
                  4.0)
            << "correspondence " << i / 4;
    }
}

// The inliers of another homography: with the one found, the matches RANSAC kept (up to its
// refinement); with one 10 pixels off, only the matches that happen to lie there.
TEST(CvSiftTest, SelectsTheMatchesAnotherHomographyAgreesWith) {
    const cv::Size size(180, 320);
    Projection p = CvSift::getInstance().project(grey(view(size, cv::Point2d(1160, 330))),
                                                 grey(view(size, cv::Point2d(1167.3, 325.4))), true);
    ASSERT_FALSE(p.homography.empty());
    ASSERT_EQ(p.src.size(), p.dst.size());
    ASSERT_EQ(size_t(p.mask.rows), p.src.size());
    // Counted before the loop because both cases take their bounds from it. A copied cv::Mat
    // shares its pixels, so p.mask is not read again later.
    const int found = cv::countNonZero(p.mask);

    // The second case shifts x by -7.3 + 10 = 2.7, so a correct match misses by about 10 pixels,
    // well over the limit of 4. With 100 matches found, the true shift must keep at least 90 and
    // the wrong one at most 10.
    const struct {
        const char* name;
        cv::Matx33f h;
        int atLeast, atMost;
    } cases[] = {
        {"the true shift", {1, 0, -7.3f, 0, 1, 4.6f, 0, 0, 1}, found * 9 / 10, int(p.src.size())},
        {"10 pixels off", {1, 0, 2.7f, 0, 1, 4.6f, 0, 0, 1}, 0, found / 10},
    };
    for (const auto& c : cases) {
        Projection selected = p;
        selectInliers(selected, cv::Mat(c.h), 4.0);
        const int kept = cv::countNonZero(selected.mask);
        EXPECT_GE(kept, c.atLeast) << c.name;
        EXPECT_LE(kept, c.atMost) << c.name;
        ASSERT_EQ(selected.points.size(), size_t(kept) * 4) << c.name;
        // i walks all matches, while k advances by four only at kept ones, because points is
        // packed without gaps.
        for (size_t i = 0, k = 0; i < selected.src.size(); ++i) {
            const cv::Vec3f m = c.h * cv::Vec3f(selected.src[i].x, selected.src[i].y, 1);
            const double d = cv::norm(cv::Point2f(m[0] / m[2], m[1] / m[2]) - selected.dst[i]);
            // The distance is computed again here, independently of selectInliers. The limit is
            // inclusive, and a kept match is marked with exactly 1, not 255.
            EXPECT_EQ(selected.mask.at<uchar>(int(i)) == 1, d <= 4.0) << c.name << ", match " << i;
            if (selected.mask.at<uchar>(int(i)) != 1) continue;
            // Coordinates are cut to whole pixels, not rounded: 12.9 is listed as 12.
            EXPECT_EQ(selected.points[k], int(selected.src[i].x)) << c.name;
            EXPECT_EQ(selected.points[k + 3], int(selected.dst[i].y)) << c.name;
            k += 4;
        }
    }
}

TEST(CvSiftTest, SurfIsNotAvailableAndSaysSo) {
    platform::LogCapture log;
    const cv::Mat picture = grey(view({180, 320}, cv::Point2d(1160, 330)));
    CvSift& sift = CvSift::getInstance();
    // The instance is shared by the whole process and earlier tests have already projected with
    // it, so only the change in the count means anything.
    const long calls = sift.getProjectCalls();
    const Projection p = sift.project(picture, picture, false);
    EXPECT_TRUE(p.homography.empty());
    EXPECT_TRUE(p.points.empty());
    EXPECT_EQ(sift.getProjectCalls(), calls);
    EXPECT_TRUE(log.contains("CvSift::project(): SURF is not available in this build", "StreamPano"));
}

TEST(CvSiftTest, PicturesWithoutEnoughFeaturesGiveNothing) {
    const cv::Mat flat(320, 180, CV_8U, cv::Scalar(128));
    const cv::Mat textured = grey(view({180, 320}, cv::Point2d(1160, 330)));
    // The flat picture has no gradients to detect, and it is tried on either side because one side
    // without features must be enough to give up.
    EXPECT_TRUE(CvSift::getInstance().project(flat, textured, true).homography.empty());
    EXPECT_TRUE(CvSift::getInstance().project(textured, flat, true).homography.empty());
    // One blob each: a single match, fewer than four.
    cv::Mat spot(320, 180, CV_8U, cv::Scalar(128));
    cv::circle(spot, {90, 160}, 12, cv::Scalar(20), cv::FILLED);
    // A homography has eight unknowns and a match gives two equations, so fewer than four matches
    // cannot determine one.
    EXPECT_TRUE(CvSift::getInstance().project(spot, spot, true).homography.empty());
}

TEST(CvSiftTest, FeaturesDetectedBeforehandProjectAsThePicturesDo) {
    const cv::Mat src = grey(view({180, 320}, cv::Point2d(1160, 330)));
    const cv::Mat dst = grey(view({180, 320}, cv::Point2d(1190, 322)));
    CvSift& sift = CvSift::getInstance();
    const Projection fromPictures = sift.project(src, dst, true);
    const Projection fromFeatures = sift.project(sift.detect(src), sift.detect(dst));
    ASSERT_FALSE(fromPictures.homography.empty());
    // NORM_INF is the largest difference of any element, so zero demands identical matrices, not
    // merely close ones. An empty second result fails as well, since cv::norm raises an error when
    // the sizes differ.
    EXPECT_EQ(cv::norm(fromPictures.homography, fromFeatures.homography, cv::NORM_INF), 0);
    EXPECT_EQ(fromPictures.points, fromFeatures.points);
    EXPECT_EQ(cv::norm(fromPictures.mask, fromFeatures.mask, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace SNP::vis
