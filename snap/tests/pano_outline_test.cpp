// The plausibility of a picture's outline in the panorama, and the canvas size limits.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "pano/canvas_limits.h"
#include "pano/pano.h"

namespace SNP {
namespace {

const cv::Mat kOutlinePicture(640, 360, CV_8UC3, cv::Scalar::all(90));

// The homography that takes the picture's corners (0, 0), (360, 0), (360, 640), (0, 640) to `quad`
// (top-left, top-right, bottom-right, bottom-left).
cv::Mat to(const std::vector<cv::Point2f>& quad) {
    const std::vector<cv::Point2f> corners = {{0, 0}, {360, 0}, {360, 640}, {0, 640}};
    cv::Mat h;
    cv::getPerspectiveTransform(corners, quad).convertTo(h, CV_32F);
    return h;
}

cv::Mat scaled(float s) {
    return (cv::Mat_<float>(3, 3) << s, 0, 0, 0, s, 0, 0, 0, 1);
}

TEST(PanoOutlineTest, StrangeOutlines) {
    const struct {
        const char* name;
        cv::Mat m;
        bool strange;
    } cases[] = {
        {"the picture itself", cv::Mat::eye(3, 3, CV_32F), false},
        {"an upright rectangle elsewhere", to({{500, 30}, {860, 30}, {860, 670}, {500, 670}}), false},
        {"a mild keystone", to({{20, 0}, {340, 10}, {360, 630}, {0, 640}}), false},
        {"two corners of 16 degrees", to({{0, 320}, {500, 250}, {1000, 320}, {500, 390}}), true},
        {"angles of 90, 25, 165 and 80 degrees", to({{0, 0}, {1800, 0}, {687, 519}, {0, 640}}), true},
        {"the right side crossing the left", to({{0, 0}, {360, 0}, {-100, 640}, {460, 640}}), true},
        {"a dent", to({{0, 0}, {360, 0}, {120, 200}, {0, 640}}), true},
        {"9.6 times the best picture's area", scaled(3.1f), false},
        {"10.2 times the best picture's area", scaled(3.2f), true},
        {"a corner behind the camera", (cv::Mat_<float>(3, 3) << 1, 0, 0, 0, 1, 0, -0.004f, 0, 1), true},
        {"corners far beyond the canvas", to({{0, 0}, {3e7f, 0}, {3e7f, 640}, {0, 640}}), true},
        {"no homography", cv::Mat(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pano::isStrangPolygon(c.m, kOutlinePicture, kOutlinePicture), c.strange) << c.name;
    EXPECT_TRUE(Pano::isStrangPolygon(cv::Mat::eye(3, 3, CV_32F), cv::Mat(), kOutlinePicture));
}

TEST(PanoOutlineTest, TheAreaLimitFollowsTheBestPicture) {
    // Three times a picture's sides is nine times its area: too large beside a best picture of half
    // the width, fine beside one of the same size.
    const cv::Mat narrow(640, 180, CV_8UC3);
    EXPECT_FALSE(Pano::isStrangPolygon(scaled(3), kOutlinePicture, kOutlinePicture));
    EXPECT_TRUE(Pano::isStrangPolygon(scaled(3), kOutlinePicture, narrow));
}

TEST(CanvasLimitsTest, SizesAreMultipliedWithoutOverflow) {
    const int kMax = INT_MAX;
    const struct {
        int w0, h0;
        int64_t n;
        int W, H;
        CanvasCheck expected;
    } cases[] = {
        {360, 640, 1, 360, 640, CanvasCheck::Fits},
        {0, 640, 1, 360, 640, CanvasCheck::NoPictureArea},
        {360, 0, 3, 360, 640, CanvasCheck::NoPictureArea},
        {360, 640, 1, 0, 640, CanvasCheck::OutOfRange},
        {360, 640, 1, 360, 0, CanvasCheck::OutOfRange},
        {3100, 3000, 1, 6071, 6071, CanvasCheck::Fits},         // 36 857 041 pixels
        {3100, 3000, 1, 6072, 6072, CanvasCheck::OutOfRange},   // 36 869 184 pixels
        {46341, 46341, 1, 6000, 6000, CanvasCheck::Fits},       // w0 h0 above the int range
        {65536, 65536, 1, 6000, 6000, CanvasCheck::Fits},       // w0 h0 a multiple of 2^32
        {kMax, kMax, 3, 100, 100, CanvasCheck::Fits},           // w0 h0 n above the 64-bit range
        {65536, 65536, 1, 65536, 65536, CanvasCheck::OutOfRange},
        {100, 100, 2, 200, 400, CanvasCheck::OverFourTimesThePictures},  // exactly four times
        {100, 100, 2, 200, 399, CanvasCheck::Fits},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkCanvas(c.w0, c.h0, c.n, c.W, c.H), c.expected)
            << c.w0 << " x " << c.h0 << " x " << c.n << ", box " << c.W << " x " << c.H;

    const struct {
        int W, H;
        bool oversize;
    } rendered[] = {{20000, 800, false}, {20001, 10, true},     {4000, 4000, false},
                    {4001, 4000, true},  {65536, 65536, true}, {kMax, 1, true}};
    for (const auto& r : rendered) EXPECT_EQ(isOversize(r.W, r.H), r.oversize) << r.W << " x " << r.H;
}

}  // namespace
}  // namespace SNP
