// The ORB keypoint stitcher the library carries (the binding does not call it).
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "shotgrade/stitcher.h"

namespace {

// The fixed seed makes the frame identical on every run, and the overlapping filled rectangles
// supply the corners ORB looks for. Rectangles reaching past the frame are clipped by OpenCV.
cv::Mat texturedFrame() {
    cv::Mat rgba(Stitcher::kHeight, Stitcher::kWidth, CV_8UC4, cv::Scalar(40, 40, 40, 255));
    cv::RNG rng(7);
    for (int i = 0; i < 400; ++i) {
        const cv::Point corner(rng.uniform(0, Stitcher::kWidth), rng.uniform(0, Stitcher::kHeight));
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256), 255);
        cv::rectangle(rgba, corner, corner + cv::Point(rng.uniform(10, 80), rng.uniform(10, 80)), colour, cv::FILLED);
    }
    return rgba;
}

TEST(StitcherTest, ReportsTheKeypointsOfFramesAfterTheFirst) {
    Stitcher stitcher;
    const cv::Mat frame = texturedFrame();
    // The 42 is there to show that stitch() clears the vector even before start().
    std::vector<float> result{42};
    EXPECT_EQ(stitcher.stitch(frame.data, result), "");
    EXPECT_TRUE(result.empty());  // nothing started: cleared, nothing added

    EXPECT_EQ(stitcher.start(frame.data), "");
    EXPECT_EQ(stitcher.stitch(frame.data, result), "");
    // The values come in twos, so these bounds mean more than 100 and at most 1000 keypoints.
    ASSERT_GT(result.size(), 200u);
    EXPECT_LE(result.size(), 2000u);
    EXPECT_EQ(result.size() % 2, 0u);
    for (const float value : result) {
        EXPECT_GE(value, 0);
        EXPECT_LT(value, 1);
    }
}

TEST(StitcherTest, MissingFramesAreRefused) {
    Stitcher stitcher;
    std::vector<float> result{1, 2};
    EXPECT_EQ(stitcher.start(nullptr), "Stitcher::start(): invalid image");
    // A null frame is an error even with nothing started, where a valid one returns an empty
    // message.
    EXPECT_EQ(stitcher.stitch(nullptr, result), "Stitcher::extractOrb(): invalid input");
    EXPECT_TRUE(result.empty());
}

}  // namespace
