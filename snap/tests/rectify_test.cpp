// Rectification of the panorama's outer edges, the edge fit, the quad transform and the region of
// interest.
#include "pano/rectify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core/random.h"
#include "platform/log_capture.h"
#include "shelf_views.h"

namespace SNP {
namespace {

using testing::translation;

// Outline of a 360 x 640 picture, clockwise from the top left with y pointing down. Tests index
// mapped corners by this order: 0 and 3 bound the left side, 1 and 2 the right side.
const float kW = 360, kH = 640;
const std::vector<cv::Point2f> kCorners = {{0, 0}, {kW, 0}, {kW, kH}, {0, kH}};

std::vector<cv::Point2f> mapped(const cv::Mat& h) {
    std::vector<cv::Point2f> out;
    cv::perspectiveTransform(kCorners, out, h);
    return out;
}

// Largest absolute difference of two elements, so 0 means that the matrices agree in every
// element.
double maxDifference(const cv::Mat& a, const cv::Mat& b) {
    return cv::norm(a, b, cv::NORM_INF);
}

TEST(RectifyTest, OneHomographyIsCopiedWithoutLogLines) {
    platform::LogCapture log;
    const std::vector<cv::Mat> hs = {translation(5, 6)};
    std::vector<cv::Mat> out;
    EXPECT_EQ(rectifyHomographies(hs, kCorners, out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(maxDifference(out[0], hs[0]), 0);
    // Assigning a cv::Mat shares its buffer, so equal values alone would not show a deep copy.
    // Different data pointers do: a later write to the result cannot change the input.
    EXPECT_NE(out[0].data, hs[0].data);
    EXPECT_TRUE(log.entries().empty());
}

TEST(RectifyTest, BadInputIsRefusedWithACopy) {
    platform::LogCapture log;
    // Starts with a stale entry, so that the empty result below shows the call cleared it.
    std::vector<cv::Mat> out = {translation(1, 1)};
    EXPECT_EQ(rectifyHomographies({}, kCorners, out), -1);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(log.contains("Invalid input parameters", "StreamPano"));
    const std::vector<cv::Mat> hs = {translation(0, 0), translation(100, 0)};
    // Three corners instead of four. The call fails, yet the output still holds both input
    // homographies, so a caller can go on with them unrectified.
    EXPECT_EQ(rectifyHomographies(hs, {{0, 0}, {1, 0}, {1, 1}}, out), -1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(maxDifference(out[1], hs[1]), 0);
}

TEST(RectifyTest, UprightFramesSideBySideStayAsTheyAre) {
    // The edge fit draws random samples, so the generator is seeded before the call to make the
    // run repeatable.
    random::seed(3);
    platform::LogCapture log;
    const std::vector<cv::Mat> hs = {translation(0, 0), translation(200, 0), translation(400, 0)};
    std::vector<cv::Mat> out;
    EXPECT_EQ(rectifyHomographies(hs, kCorners, out), 0);
    ASSERT_EQ(out.size(), 3u);
    for (size_t i = 0; i < hs.size(); ++i) EXPECT_LT(maxDifference(out[i], hs[i]), 1e-4) << i;
    EXPECT_TRUE(log.contains("Rectification successful", "StreamPano"));
    // Each of the three pictures gives two corners to either side, 3 x 2 = 6 points.
    EXPECT_TRUE(log.contains("left_pts size: 6, right_pts size: 6", "StreamPano"));
}

// Two pictures of a shelf taken side by side with the phone tilted back: each outline is a
// trapezoid, wider at the top. Rectification makes the panorama's outer edges vertical.
std::vector<cv::Mat> keystonedPair() {
    // The top corners go to x = -30 and 390 and the bottom ones stay at 0 and 360, so the outline
    // is 420 wide at the top and 360 at the bottom.
    const cv::Mat keystone =
        cv::getPerspectiveTransform(kCorners, std::vector<cv::Point2f>{{-30, 0}, {kW + 30, 0}, {kW, kH}, {0, kH}});
    // getPerspectiveTransform returns doubles. The product with the float translation below needs
    // both matrices to have the same type.
    cv::Mat k;
    keystone.convertTo(k, CV_32F);
    // The translation stands on the left, so it acts after the keystone: the second outline is the
    // first one moved right by 250, its top running from 220 to 640.
    return {k, translation(250, 0) * k};
}

TEST(RectifyTest, KeystonedPairGetsVerticalOuterEdges) {
    random::seed(11);
    const std::vector<cv::Mat> hs = keystonedPair();
    // The left side leans by 30 pixels before the call. Without this check the test could pass on
    // outlines that were upright from the start.
    ASSERT_GT(std::abs(mapped(hs[0])[0].x - mapped(hs[0])[3].x), 25.f);
    std::vector<cv::Mat> out;
    ASSERT_EQ(rectifyHomographies(hs, kCorners, out), 0);
    const std::vector<cv::Point2f> first = mapped(out[0]), second = mapped(out[1]);
    EXPECT_NEAR(first[0].x, first[3].x, 1.0);    // left side of the first picture
    EXPECT_NEAR(second[1].x, second[2].x, 1.0);  // right side of the second
}

TEST(RectifyTest, AFixedSeedGivesTheSameResult) {
    const std::vector<cv::Mat> hs = keystonedPair();
    std::vector<cv::Mat> a, b;
    random::seed(99);
    rectifyHomographies(hs, kCorners, a);
    // Seeded again, as the second run would otherwise continue the random sequence where the first
    // one stopped.
    random::seed(99);
    rectifyHomographies(hs, kCorners, b);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(maxDifference(a[i], b[i]), 0);
}

TEST(RectifyTest, UnboundedCornersAreRefusedWithACopy) {
    cv::Mat towardsInfinity = translation(0, 0);
    // The divisor at x is 1 - 0.999999 x / 360. It is 1 on the left side but about 0.000001 at x =
    // 360, which sends that side to roughly 3.6e8.
    towardsInfinity.at<float>(2, 0) = -0.999999f / kW;  // the right side maps almost to infinity
    const std::vector<cv::Mat> hs = {translation(0, 0), towardsInfinity};
    std::vector<cv::Mat> out;
    EXPECT_EQ(rectifyHomographies(hs, kCorners, out), -1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(maxDifference(out[1], hs[1]), 0);
}

TEST(FitEdgeTest, FewPointsSlantedLinesAndOutliers) {
    random::seed(5);
    // A single point does not determine a line, so no edge comes back.
    EXPECT_TRUE(fitEdge(0, 100, {{1, 1}}, true).empty());
    // All on x = 0.5 y + 3: the first accepted sample holds every point.
    const std::vector<cv::Point2f> slanted = {{3, 0}, {8, 10}, {13, 20}, {28, 50}, {53, 100}};
    for (bool left : {true, false}) {
        const std::vector<Edge> edges = fitEdge(0, 100, slanted, left);
        ASSERT_EQ(edges.size(), 1u);
        // An edge holds the line's x at the two given heights: 0.5 * 0 + 3 = 3 at y = 0 and 0.5 *
        // 100 + 3 = 53 at y = 100.
        EXPECT_NEAR(edges[0].first, 3.f, 1e-4);
        EXPECT_NEAR(edges[0].second, 53.f, 1e-4);
    }
    // The left edge of a cloud whose inner points lie right of it: the line through the outer points.
    const std::vector<cv::Point2f> cloud = {{0, 0}, {0, 100}, {40, 10}, {60, 50}, {50, 90}, {0, 50}};
    const std::vector<Edge> left = fitEdge(0, 100, cloud, true);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NEAR(left[0].first, 0.f, 1e-4);
    EXPECT_NEAR(left[0].second, 0.f, 1e-4);
    // Points at one height cannot give a line.
    EXPECT_TRUE(fitEdge(0, 100, {{0, 5}, {10, 5}, {20, 5}}, true).empty());
}

TEST(QuadTransformTest, MapsTheQuadAndRefusesBadQuads) {
    const std::vector<cv::Point2f> src = {{0, 0}, {10, 0}, {12, 10}, {-1, 10}};
    const std::vector<cv::Point2f> dst = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const cv::Mat t = computeQuadTransform(src, dst);
    EXPECT_EQ(t.type(), CV_64F);
    std::vector<cv::Point2f> back;
    cv::perspectiveTransform(src, back, t);
    for (size_t i = 0; i < dst.size(); ++i) EXPECT_LT(cv::norm(back[i] - dst[i]), 1e-4);

    // Turns the outcome into text, so that each refusal can be compared by its message. An
    // accepted quad gives "no error", and an exception not derived from std::runtime_error escapes
    // and fails the test.
    const auto message = [&](const std::vector<cv::Point2f>& s, const std::vector<cv::Point2f>& d) {
        try {
            computeQuadTransform(s, d);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message({{0, 0}, {1, 0}, {1, 1}}, dst), "Need exactly 4 points");
    EXPECT_EQ(message(src, {{0, 0}}), "Need exactly 4 points");
    // The first three points all lie on y = 0.
    EXPECT_EQ(message({{0, 0}, {5, 0}, {10, 0}, {0, 10}}, dst), "Collinear points detected");
    // The point (2, 2) lies inside the triangle of the other three, so the outline has a dent
    // there.
    EXPECT_EQ(message({{0, 0}, {10, 0}, {2, 2}, {0, 10}}, dst), "Points don't form convex quadrilateral");
    EXPECT_EQ(message({{0, 0}, {10, 0}, {0, 10}, {10, 10}}, dst), "Points don't form convex quadrilateral");  // bow tie
}

TEST(UpdateRoiTest, FitsALargeBoxAndLeavesASmallOne) {
    const std::vector<cv::Point2f> corners = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    const cv::Mat wide = (cv::Mat_<float>(3, 3) << 30, 0, 500, 0, 10, 700, 0, 0, 1);  // 30000 x 10000 at (500, 700)
    // The second picture covers 500 to 1500 by 700 to 1700, inside the first one's box, so the
    // first alone sets the common box.
    std::vector<cv::Mat> hs = {wide, translation(500, 700)};
    ASSERT_EQ(updateROI(hs, corners, 20000), 0);
    std::vector<cv::Point2f> box;
    cv::perspectiveTransform(corners, box, hs[0]);
    EXPECT_NEAR(box[0].x, 0, 1e-2);
    EXPECT_NEAR(box[0].y, 0, 1e-2);
    // The longer side shrinks from 30000 to the limit of 20000, a factor of 2/3. The height
    // follows with the same factor, 10000 * 2/3 = 6666.7, and the box's corner moves from (500,
    // 700) to the origin.
    EXPECT_NEAR(box[2].x, 20000, 1.0);
    EXPECT_NEAR(box[2].y, 20000.0 / 3, 1.0);

    // A box of 1000 x 800 at (3, 5), well under the limit. It is not even moved to the origin.
    const cv::Mat small = (cv::Mat_<float>(3, 3) << 1, 0, 3, 0, 0.8f, 5, 0, 0, 1);
    std::vector<cv::Mat> unchanged = {small};
    EXPECT_EQ(updateROI(unchanged, corners, 20000), 0);
    EXPECT_EQ(maxDifference(unchanged[0], small), 0);
}

TEST(UpdateRoiTest, BadInputAndUnboundedBoxes) {
    std::vector<cv::Mat> none;
    EXPECT_EQ(updateROI(none, kCorners, 100), -1);
    // A valid list, so that the two refusals below come from the zero limit and from the single
    // corner.
    std::vector<cv::Mat> hs = {translation(1, 2)};
    EXPECT_EQ(updateROI(hs, kCorners, 0), -1);
    EXPECT_EQ(updateROI(hs, {{0, 0}}, 100), -1);
    cv::Mat nan = translation(0, 0);
    // Makes every mapped x NaN, so the box has no finite bounds. That has its own code, -2, apart
    // from the -1 for bad arguments.
    nan.at<float>(0, 2) = NAN;
    std::vector<cv::Mat> unbounded = {nan};
    EXPECT_EQ(updateROI(unbounded, kCorners, 100), -2);
    // NaN differs from itself, so only isnan can show that the matrix was left as it was.
    EXPECT_TRUE(std::isnan(unbounded[0].at<float>(0, 2)));
}

}  // namespace
}  // namespace SNP
