// Straightening a leaning layout, checked on the mapped keyframe corners.
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "geometry_test_support.h"
#include "platform/log_capture.h"
#include "stitch/stitch_utils/rectification.h"

namespace {

using namespace streamtest;
using stitchsdk::rectifyHorizontally;
using stitchsdk::rectifyVertically;

// A keyframe placed with its corners at the four given points.
cv::Mat placedAt(cv::Point2f tl, cv::Point2f tr, cv::Point2f br, cv::Point2f bl) {
    const cv::Point2f from[4] = {kCorners[0], kCorners[1], kCorners[2], kCorners[3]};
    const cv::Point2f to[4] = {tl, tr, br, bl};
    cv::Mat H = cv::getPerspectiveTransform(from, to);
    H.convertTo(H, CV_32F);
    return H;
}

// Two keyframes side by side whose left border leans: the top-left corner 50 pixels right of the
// bottom-left one. The right border is vertical.
std::vector<cv::Mat> leaningLeft() {
    return {placedAt({50, 0}, {1000, 0}, {1000, 800}, {0, 800}), shift(600, 0)};
}

// x and y exchanged: (x, y) -> (y, x) applied on both sides of a placement.
cv::Mat transposed(const cv::Mat& H) {
    const cv::Mat swap = mat(0, 1, 0, 1, 0, 0);
    return swap * H * swap;
}

TEST(RectificationTest, AnAxisAlignedLayoutStaysAsItIs) {
    const std::vector<cv::Mat> original = {identity(), shift(600, 0), shift(1200, 0)};
    std::vector<cv::Mat> list = original;
    EXPECT_EQ(rectifyHorizontally(list, kCorners), 0);
    EXPECT_EQ(rectifyVertically(list, kCorners), 0);
    for (size_t i = 0; i < list.size(); ++i) EXPECT_LT(difference(list[i], original[i]), 1e-4) << i;
}

TEST(RectificationTest, ALeaningLeftBorderBecomesVerticalAtItsMiddle) {
    std::vector<cv::Mat> list = leaningLeft();
    ASSERT_EQ(rectifyHorizontally(list, kCorners), 0);
    const cv::Point2d top_left = mapped(list[0], {0, 0});
    const cv::Point2d bottom_left = mapped(list[0], {0, 800});
    EXPECT_NEAR(top_left.x, bottom_left.x, 0.01);
    // The border line, taken between the box's top (0) and bottom (801), meets them at 50 and
    // 50 - 801 / 16: its middle is 24.97.
    EXPECT_NEAR(top_left.x, (50 + (50 - 801.0 / 16)) / 2, 0.01);
    // The right border was vertical and stays where it was.
    for (const cv::Point2d& p : {mapped(list[1], {1000, 0}), mapped(list[1], {1000, 800})}) {
        EXPECT_NEAR(p.x, 1600, 0.01);
    }
    EXPECT_NEAR(top_left.y, 0, 0.01);
}

TEST(RectificationTest, VerticalIsHorizontalWithTheAxesExchanged) {
    const std::vector<cv::Point2f> tall = corners(800, 1000);
    std::vector<cv::Mat> horizontal = leaningLeft();
    std::vector<cv::Mat> vertical;
    for (const cv::Mat& H : horizontal) vertical.push_back(transposed(H));
    ASSERT_EQ(rectifyHorizontally(horizontal, kCorners), 0);
    ASSERT_EQ(rectifyVertically(vertical, tall), 0);
    for (size_t i = 0; i < vertical.size(); ++i) {
        EXPECT_LT(difference(vertical[i], transposed(horizontal[i])), 1e-4) << i;
    }
    // The tilted top border is level now.
    EXPECT_NEAR(mapped(vertical[0], {0, 0}).y, mapped(vertical[0], {800, 0}).y, 0.01);
}

TEST(RectificationTest, KeyframesThatCannotBeMappedStayOutOfTheSearchButAreCorrected) {
    struct Case {
        const char* name;
        cv::Mat odd;
    };
    const Case cases[] = {
        {"collapsed", mat(1e-7, 0, 300, 0, 1e-7, 400)},
        {"a corner on the horizon", mat(1, 0, 300, 0, 1, 0, -0.001, 0, 1)},
    };
    std::vector<cv::Mat> plain = leaningLeft();
    ASSERT_EQ(rectifyHorizontally(plain, kCorners), 0);
    const cv::Mat correction = plain[1] * shift(600, 0).inv();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<cv::Mat> list = leaningLeft();
        list.insert(list.begin() + 1, c.odd);
        ASSERT_EQ(rectifyHorizontally(list, kCorners), 0);
        EXPECT_LT(difference(list[0], plain[0]), 1e-4);
        EXPECT_LT(difference(list[2], plain[1]), 1e-4);
        EXPECT_LT(difference(list[1], cv::Mat(correction * c.odd)), 1e-4);
    }
}

TEST(RectificationTest, NothingToDoOrNothingToFind) {
    struct Case {
        const char* name;
        std::vector<cv::Mat> list;
        std::vector<cv::Point2f> corners;
        int result;
        const char* logged;
    };
    const Case cases[] = {
        {"one keyframe", {placedAt({50, 0}, {1000, 0}, {1000, 800}, {0, 800})}, kCorners, 0, ""},
        {"no keyframe", {}, kCorners, -1, "Invalid input parameters"},
        {"three corners", {identity(), shift(600, 0)}, {{0, 0}, {1, 0}, {1, 1}}, -1, "Invalid input parameters"},
        {"only collapsed keyframes", {mat(1e-7, 0, 0, 0, 1e-7, 0), mat(1e-7, 0, 9, 0, 1e-7, 0)}, kCorners, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto rectify : {rectifyHorizontally, rectifyVertically}) {
            platform::LogCapture log;
            std::vector<cv::Mat> list = c.list;
            EXPECT_EQ(rectify(list, c.corners), c.result);
            ASSERT_EQ(list.size(), c.list.size());
            for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(difference(list[i], c.list[i]), 0);
            if (*c.logged != '\0') {
                EXPECT_TRUE(log.contains(c.logged));
            }
        }
    }
}

}  // namespace
