// Bounding box of a layout, the point of view that makes it most compact, and the fit to the configured
// width.
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "geometry_test_support.h"
#include "platform/log_capture.h"
#include "stitch/stitch_utils/panorama_layout.h"

namespace {

using namespace streamtest;
using stitchsdk::getBoundingBox;
using stitchsdk::updateByPOV;
using stitchsdk::updateROI;

// Each case gives 0 with a box or -1 with a reason in the log. Matrices and corners that cannot be
// mapped are dropped one by one, so the call fails only when nothing is left or the input itself
// is unusable.
TEST(PanoramaLayoutTest, BoundingBoxSkipsWhatCannotBeMapped) {
    struct Case {
        const char* name;
        std::vector<cv::Mat> homographies;
        std::vector<cv::Point2f> corners;
        int result;
        cv::Rect box;
        const char* logged;
    };
    // The box is in whole pixels and one larger than the span: corners 0 and 600 + 1000 give a
    // width of 1601. Both ends are floored, so -3.7 becomes -4 and 996.3 becomes 996, giving 996 +
    // 4 + 1 = 1001. On the horizon w = 1 - 0.001 x 1000 = 0. With -0.00099999 it is 1e-5, and x =
    // 1000 / 1e-5 = 1e8 exceeds 1e7.
    const Case cases[] = {
        {"two frames 600 apart", {identity(), shift(600, 0)}, kCorners, 0, {0, 0, 1601, 801}, ""},
        {"fractions floored", {shift(-3.7, 2.2)}, kCorners, 0, {-4, 2, 1001, 801}, ""},
        {"an empty matrix", {identity(), cv::Mat()}, kCorners, 0, {0, 0, 1001, 801}, "Skipping empty homography"},
        // The right-hand corners lie on the horizon; the left-hand ones remain.
        {"corners on the horizon",
         {mat(1, 0, 0, 0, 1, 0, -0.001, 0, 1)},
         kCorners,
         0,
         {0, 0, 1, 801},
         "Degenerate point encountered, skipping"},
        // w = 1e-5 passes the horizon test but sends the corner beyond any panorama.
        {"corners beyond 1e7",
         {mat(1, 0, 0, 0, 1, 0, -0.00099999, 0, 1)},
         kCorners,
         0,
         {0, 0, 1, 801},
         "Degenerate point encountered, skipping"},
        {"nothing mappable",
         {cv::Mat(), mat(1, 0, 0, 0, 1, 0, 0, 0, 0)},
         kCorners,
         -1,
         {},
         "No valid transformed corners found"},
        {"no matrices", {}, kCorners, -1, {}, "Invalid input: 0 homographies, 4 corners"},
        {"three corners", {identity()}, {{0, 0}, {1, 0}, {1, 1}}, -1, {}, "Invalid input: 1 homographies, 3 corners"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LogCapture log;
        cv::Rect box;
        EXPECT_EQ(getBoundingBox(c.homographies, c.corners, box), c.result);
        // After a failure the contents of the box are not part of what is checked.
        if (c.result == 0) {
            EXPECT_EQ(box, c.box);
        }
        // An empty string means that no message is checked, not that the log must stay silent.
        if (*c.logged != '\0') {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

// Seen from keyframe 0 the layout spans x from 0 to 1600, from keyframe 1 from -600 to 1000: both
// boxes are 1601 x 801. A later keyframe must be strictly better to replace an earlier one, which
// keeps the choice stable.
TEST(PanoramaLayoutTest, PointOfViewKeepsTheFirstKeyframeOnATie) {
    const std::vector<cv::Mat> original = {identity(), shift(600, 0)};
    std::vector<cv::Mat> list = original;
    float score = 0;
    EXPECT_EQ(updateByPOV(list, kCorners, score), 0);
    // The score is the area of the box, so smaller is better. 1601 x 801 = 1282401 is below 2^24,
    // so a float holds it exactly and the comparison can be exact.
    EXPECT_EQ(score, 1601.f * 801.f);
    EXPECT_LT(difference(list[0], original[0]), 1e-9);
    EXPECT_LT(difference(list[1], original[1]), 1e-9);
}

TEST(PanoramaLayoutTest, PointOfViewMovesToTheMostCompactKeyframe) {
    // Keyframe 1 sees the shelf twice as large: from its point of view keyframe 0 shrinks to half and the
    // layout spans [-300, 1000] x [0, 800] instead of [0, 2600] x [0, 1600].
    const cv::Mat second = mat(2, 0, 600, 0, 2, 0);
    std::vector<cv::Mat> list = {identity(), second};
    float score = 0;
    EXPECT_EQ(updateByPOV(list, kCorners, score), 0);
    EXPECT_EQ(score, 1301.f * 801.f);
    // The list is rewritten in place relative to the chosen keyframe: that one becomes the
    // identity, and keyframe 0 takes the inverse of the chosen matrix.
    EXPECT_LT(difference(list[0], second.inv()), 1e-4);
    EXPECT_LT(difference(list[1], identity()), 1e-4);
}

// A keyframe that cannot serve as the point of view is passed over without failing the call. The
// mirrored matrix has determinant -1, so a negative value counts as too small, whatever its
// magnitude.
TEST(PanoramaLayoutTest, PointOfViewSkipsKeyframesItCannotTake) {
    struct Case {
        const char* name;
        cv::Mat second;
        const char* logged;
    };
    const Case cases[] = {
        {"mirrored", mat(-1, 0, 1000, 0, 1, 0), "Determinant too small, skipping"},
        {"empty", cv::Mat(), "Matrix inversion failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LogCapture log;
        // Keyframe 0 starts 10 pixels off the origin, so that becoming the identity is a visible
        // change even though it is the sole candidate.
        std::vector<cv::Mat> list = {shift(10, 0), c.second};
        float score = 0;
        EXPECT_EQ(updateByPOV(list, kCorners, score), 0);
        EXPECT_TRUE(log.contains(c.logged));
        // Keyframe 0 is the only candidate: its own frame.
        EXPECT_LT(difference(list[0], identity()), 1e-4);
    }
    platform::LogCapture log;
    std::vector<cv::Mat> none = {mat(-1, 0, 0, 0, 1, 0)};
    float score = 0;
    EXPECT_EQ(updateByPOV(none, kCorners, score), 0);
    // With no candidate at all the call still returns 0. The score left at the float maximum is
    // what tells this apart from a real choice, and the list is unchanged.
    EXPECT_EQ(score, std::numeric_limits<float>::max());
    EXPECT_LT(difference(none[0], mat(-1, 0, 0, 0, 1, 0)), 1e-9);

    std::vector<cv::Mat> empty;
    // An empty list is an input error and gives -1, unlike a list in which no keyframe qualifies.
    EXPECT_EQ(updateByPOV(empty, kCorners, score), -1);
    EXPECT_TRUE(log.contains("Invalid input: 0 homographies, 4 corners"));
}

// The layout spans x from -50 to 1550 and y from 30 to 830, a box of 1601 x 801. It is first moved
// by (50, -30) and then scaled, so the second keyframe's offset of 550 becomes 600 x s, about
// 299.8.
TEST(PanoramaLayoutTest, RoiScalesTheLayoutToTheMaximumAndMovesItToTheOrigin) {
    platform::LogCapture log;
    std::vector<cv::Mat> list = {shift(-50, 30), shift(550, 30)};
    EXPECT_EQ(updateROI(list, kCorners, 800), 0);
    const double s = 800.0 / 1601.0;
    EXPECT_LT(difference(list[0], mat(s, 0, 0, 0, s, 0)), 1e-5);
    EXPECT_LT(difference(list[1], mat(s, 0, 600 * s, 0, s, 0)), 1e-4);
    cv::Rect box;
    ASSERT_EQ(getBoundingBox(list, kCorners, box), 0);
    // The far corner lands at 1600 x s = 799.5 and 800 x s = 399.75. Floored and with one added,
    // that gives exactly 800 x 400, so the result does not exceed the maximum.
    EXPECT_EQ(box, cv::Rect(0, 0, 800, 400));
    EXPECT_TRUE(log.contains("Scaled ROI: 800x400 @ (0,0)"));
}

// A layout is never enlarged: 4000 / 1601 is about 2.50, and a factor above 1 changes nothing. The
// move to the origin is skipped too, so the offsets of -50 and 30 remain.
TEST(PanoramaLayoutTest, RoiLeavesALayoutThatFits) {
    platform::LogCapture log;
    const std::vector<cv::Mat> original = {shift(-50, 30), shift(550, 30), cv::Mat()};
    std::vector<cv::Mat> list = original;
    EXPECT_EQ(updateROI(list, kCorners, 4000), 0);
    EXPECT_TRUE(log.contains("No scaling needed (s=2.50)"));
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(difference(list[i], original[i]), 0);
    EXPECT_TRUE(list[2].empty());

    // An empty matrix stays empty through a scaling too.
    EXPECT_EQ(updateROI(list, kCorners, 800), 0);
    EXPECT_TRUE(list[2].empty());
}

// A zero maximum and an empty list are refused before any geometry. A list holding just an empty
// matrix passes that check and fails when its bounding box is computed.
TEST(PanoramaLayoutTest, RoiRefusesInvalidInput) {
    struct Case {
        const char* name;
        std::vector<cv::Mat> homographies;
        size_t max_size;
        const char* logged;
    };
    const Case cases[] = {
        {"no maximum", {identity()}, 0, "Invalid input: homographies=1, corners=4, max_size=0"},
        {"no matrices", {}, 800, "Invalid input: homographies=0, corners=4, max_size=800"},
        {"nothing mappable", {cv::Mat()}, 800, "Failed to compute bounding box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LogCapture log;
        std::vector<cv::Mat> list = c.homographies;
        EXPECT_EQ(updateROI(list, kCorners, c.max_size), -1);
        EXPECT_TRUE(log.contains(c.logged));
    }
}

}  // namespace
