// The plausibility test of a chained keyframe matrix and the three ways of chaining pairwise matrices.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry_test_support.h"
#include "platform/log_capture.h"
#include "stitch/stitch_utils/homography_chain.h"

namespace {

using namespace streamtest;
using stitchsdk::isValidHomography;
using stitchsdk::remapByGroups;
using stitchsdk::remapToFirstAnchor;
using stitchsdk::remapToMidAnchor;

// Checks which matrices isValidHomography accepts and how the three remap functions turn links
// between neighbouring keyframes into matrices that all lead to one keyframe. A list starts with
// the identity, and entry i links keyframe i to the one before it; the result replaces the list in
// place. remapToFirstAnchor tests each product and returns how many matrices held, while
// remapByGroups and remapToMidAnchor return 0 and accept links that the plausibility test would
// refuse. The log lines matter in the first test because several cases would fail more than one
// check, and only the text tells which one decided.
TEST(HomographyChainTest, PlausibilityFollowsTheTestsInOrder) {
    struct Case {
        const char* name;
        cv::Mat H;
        std::vector<cv::Point2f> corners;
        bool valid;
        const char* logged;      // the deciding line
        const char* not_logged;  // a later test that must not have run
    };
    // The order of checks is determinant, diagonal, then area. Scale 0.2 has an area ratio of
    // 0.04, also below the floor of 0.05, yet the diagonal must be what refuses it. 0.31 x 0.3
    // gives 0.093 and passes; with 0.3 off the diagonal the area shrinks to 0.31 * 0.31 - 0.3 *
    // 0.3 = 0.0061. In the infinity case the divisor at x = 1000 is 1 - 0.001 * 1000 = 0.
    const Case cases[] = {
        {"translation", shift(100, 0), kCorners, true, "Area ratio: 1.000000", "Invalid homography"},
        {"scale 0.2: diagonal before area", scaling(0.2, 0.2), kCorners, false,
         "Invalid homography: last element H[0][0],H[1][1],H[2][2] is too small (0.200000, 0.200000, 1.000000)",
         "Area ratio"},
        {"mirror in x", mat(-1, 0, 1000, 0, 1, 0), kCorners, false,
         "Invalid homography: input and output winding numbers do not match", "Area ratio"},
        {"0.3 x 0.1", scaling(0.3, 0.1), kCorners, false, "is too small (0.300000, 0.100000, 1.000000)", "Area ratio"},
        {"0.31 x 0.3", scaling(0.31, 0.3), kCorners, true, "Area ratio: 0.093000", "Invalid homography"},
        {"area below the floor", mat(0.31, 0.3, 0, 0.3, 0.31, 0), kCorners, false,
         "Invalid homography: area ratio is out of bounds (0.006100)", ""},
        {"determinant 0", mat(1, 0, 0, 0, 1, 0, 0, 0, 0), kCorners, false,
         "Invalid homography: determinant is zero or near-zero (0.000000)", "is too small"},
        {"a corner sent to infinity", mat(1, 0, 0, 0, 1, 0, -0.001, 0, 1), kCorners, false,
         "Invalid homography: area ratio is out of bounds", ""},
        {"empty", cv::Mat(), kCorners, false, "", "Invalid homography"},
        {"not 3 x 3", cv::Mat::eye(2, 3, CV_32F), kCorners, false, "", "Invalid homography"},
        {"three corners", shift(100, 0), {{0, 0}, {1000, 0}, {1000, 800}}, false, "", "Area ratio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LogCapture log;
        EXPECT_EQ(isValidHomography(c.H, c.corners, 0.05f), c.valid);
        // An empty text means the case makes no demand on the log.
        if (*c.logged != '\0') {
            EXPECT_TRUE(log.contains(c.logged));
        }
        if (*c.not_logged != '\0') {
            EXPECT_FALSE(log.contains(c.not_logged));
        }
    }
}

TEST(HomographyChainTest, FirstAnchorChainsIntoTheFirstKeyframe) {
    const cv::Mat A = mat(0.98, -0.05, 600, 0.05, 0.98, 12);
    const cv::Mat B = mat(1.02, 0.01, 580, -0.02, 1.0, -8, 1e-6, 0, 1);
    std::vector<cv::Mat> list = {identity(), A, B};
    EXPECT_EQ(remapToFirstAnchor(list, kCorners), 3);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_LT(difference(list[0], identity()), 1e-9);
    EXPECT_LT(difference(list[1], A), 1e-9);
    // The later link stands on the right, since a point passes through B first and then A. The
    // tolerance is wider here because the product holds translations above 1000 in float
    // precision.
    EXPECT_LT(difference(list[2], cv::Mat(A * B)), 1e-3);
    EXPECT_EQ(list[2].type(), CV_32F);
}

TEST(HomographyChainTest, FirstAnchorStopsAtTheFirstRejectedLinkAndLeavesTheList) {
    const cv::Mat A = shift(600, 0);
    const cv::Mat B = scaling(0.2, 0.2);  // A x B fails the diagonal test
    const cv::Mat C = shift(600, 0);
    std::vector<cv::Mat> list = {identity(), A, B, C};
    // The identity and A hold, so the count is 2. The list must come back as it was, including C
    // behind the failure, so a caller can still use the plain links.
    EXPECT_EQ(remapToFirstAnchor(list, kCorners), 2);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(difference(list[1], A), 0);
    EXPECT_EQ(difference(list[2], B), 0);
    EXPECT_EQ(difference(list[3], C), 0);

    std::vector<cv::Mat> empty;
    EXPECT_EQ(remapToFirstAnchor(empty, kCorners), 0);
    EXPECT_TRUE(empty.empty());
}

// Five pairwise links of a hand-held sweep: drifting translations with a little rotation and perspective.
std::vector<cv::Mat> sweepLinks(size_t n) {
    std::vector<cv::Mat> list = {identity()};
    for (size_t i = 1; i < n; ++i) {
        // Rotation, translation and perspective all grow with i, so no two links are alike and a
        // wrong order or a skipped link shows in the result.
        const double a = 0.01 * static_cast<double>(i);
        list.push_back(mat(std::cos(a), -std::sin(a), 500 + 10.0 * i, std::sin(a), std::cos(a), -5.0 * i,
                           2e-6 * static_cast<double>(i), 0, 1));
    }
    return list;
}

TEST(HomographyChainTest, GroupsGiveTheSameChainForEveryGroupSize) {
    const std::vector<cv::Mat> links = sweepLinks(5);
    std::vector<cv::Mat> chain = links;
    // The reference must be complete: a rejected link would leave the plain links in the list, and
    // the comparison below would mean nothing.
    ASSERT_EQ(remapToFirstAnchor(chain, kCorners), 5);
    // Covers sizes below 1, sizes that do not divide the list, the full length of 5 and one beyond
    // it.
    for (int g : {-3, 0, 1, 2, 3, 5, 8}) {
        SCOPED_TRACE(g);
        // Copying the vector copies only matrix headers, which still share their pixels with
        // links; the check after the loop relies on this.
        std::vector<cv::Mat> grouped = links;
        EXPECT_EQ(remapByGroups(grouped, kCorners, g), 0);
        ASSERT_EQ(grouped.size(), chain.size());
        for (size_t i = 0; i < chain.size(); ++i) EXPECT_LT(difference(grouped[i], chain[i]), 1e-3) << i;
    }
    // The links themselves are not changed through shared matrix data.
    EXPECT_EQ(difference(links[1], sweepLinks(5)[1]), 0);
}

TEST(HomographyChainTest, GroupsChainWithoutAnyPlausibilityTest) {
    std::vector<cv::Mat> list = {identity(), scaling(0.2, 0.2), shift(100, 0)};
    EXPECT_EQ(remapByGroups(list, kCorners, 1), 0);
    EXPECT_LT(difference(list[1], scaling(0.2, 0.2)), 1e-9);
    // The scale also applies to the second link's translation: 0.2 * 100 = 20.
    EXPECT_LT(difference(list[2], mat(0.2, 0, 20, 0, 0.2, 0)), 1e-6);
}

TEST(HomographyChainTest, MidAnchorChainsIntoTheMiddleKeyframe) {
    const cv::Mat A = mat(1.01, 0.02, 600, -0.01, 0.99, 4);
    const cv::Mat B = shift(550, -3);
    std::vector<cv::Mat> three = {identity(), A, B};
    EXPECT_EQ(remapToMidAnchor(three), 0);
    // The anchor is entry size / 2, here 1. Entries before it need inverted links, because a link
    // leads from a keyframe back to the previous one.
    EXPECT_LT(difference(three[0], A.inv()), 1e-6);
    EXPECT_LT(difference(three[1], identity()), 1e-9);
    EXPECT_LT(difference(three[2], B), 1e-9);

    const cv::Mat C = shift(520, 2);
    std::vector<cv::Mat> four = {identity(), A, B, C};
    EXPECT_EQ(remapToMidAnchor(four), 0);
    // With four entries the anchor is entry 2, so the first keyframe passes through the inverse of
    // A and then that of B.
    EXPECT_LT(difference(four[0], cv::Mat(B.inv() * A.inv())), 1e-6);
    EXPECT_LT(difference(four[1], B.inv()), 1e-6);
    EXPECT_LT(difference(four[2], identity()), 1e-9);
    EXPECT_LT(difference(four[3], C), 1e-9);
}

TEST(HomographyChainTest, MidAnchorSurvivesEmptyListsAndSingularLinks) {
    std::vector<cv::Mat> empty;
    EXPECT_EQ(remapToMidAnchor(empty), 0);
    EXPECT_TRUE(empty.empty());

    // The singular link sits just where the way from the first keyframe to the middle needs its
    // inverse. OpenCV returns a zero matrix for that instead of throwing.
    std::vector<cv::Mat> singular = {identity(), mat(1, 0, 0, 0, 1, 0, 0, 0, 0), shift(10, 0)};
    EXPECT_EQ(remapToMidAnchor(singular), 0);
    EXPECT_EQ(cv::countNonZero(singular[0]), 0);
    EXPECT_LT(difference(singular[1], identity()), 1e-9);
}

}  // namespace
