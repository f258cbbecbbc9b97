#include <algorithm>
#include <array>
#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "stitcher/preview_reduction.h"

// The tracking image of a preview k times its size: tracking pixel (x, y) is the mean of the k x k
// preview pixels it covers, rows (239 - x) k ... of the landscape plane (turned clockwise, its last
// rows become the first column) and columns y k ..., within one grey level (every step of the
// reduction rounds).
TEST(PreviewReductionTest, EveryTrackingPixelIsTheMeanOfThePreviewPixelsItCovers) {
    cv::RNG rng(5);
    for (const int k : {1, 2, 4, 6}) {
        cv::Mat luma(240 * k, 320 * k, CV_8UC1);
        rng.fill(luma, cv::RNG::UNIFORM, 0, 256);
        std::array<cv::Mat, 2> work;
        cv::Mat gray;
        Retail::reducePreview(luma, work, gray, {240, 320});
        ASSERT_EQ(gray.size(), cv::Size(240, 320));
        double worst = 0;
        for (int y = 0; y < 320; ++y) {
            for (int x = 0; x < 240; ++x) {
                const cv::Rect block(y * k, (239 - x) * k, k, k);
                worst = std::max(worst, std::abs(gray.at<uchar>(y, x) - cv::mean(luma(block))[0]));
            }
        }
        EXPECT_LE(worst, 1.0) << "preview " << k << " times the tracking size";
    }
}
