#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "orbextractor/fast_score_map.h"
#include "shelf_image.h"

namespace Retail {
namespace {

// Same list as cv::FAST gives: count, order and every field of each keypoint.
void expectSameKeyPoints(const std::vector<cv::KeyPoint>& expected, const std::vector<cv::KeyPoint>& actual,
                         const std::string& where) {
    ASSERT_EQ(actual.size(), expected.size()) << where;
    for (size_t k = 0; k < expected.size(); ++k) {
        const cv::KeyPoint& e = expected[k];
        const cv::KeyPoint& a = actual[k];
        ASSERT_TRUE(a.pt == e.pt && a.response == e.response && a.size == e.size && a.angle == e.angle &&
                    a.octave == e.octave && a.class_id == e.class_id)
            << where << " keypoint " << k << ": expected " << e.pt << " response " << e.response << ", got " << a.pt
            << " response " << a.response;
    }
}

// Random cells of region: sizes from 7 x 7 (one tested pixel) up, narrow ones around the width of
// one vector block, and cells in the corners of the region so that they touch its border.
std::vector<cv::Rect> cellsOf(cv::Rect region, cv::RNG& rng) {
    std::vector<cv::Rect> cells = {region};
    const cv::Size corners[] = {{7, 7}, {8, 9}, {21, 7}, {22, 30}, {41, 38}};
    for (const cv::Size size : corners) {
        if (size.width > region.width || size.height > region.height) continue;
        const int right = region.x + region.width - size.width, bottom = region.y + region.height - size.height;
        for (const cv::Point corner : {cv::Point(region.x, region.y), cv::Point(right, region.y),
                                       cv::Point(region.x, bottom), cv::Point(right, bottom)})
            cells.emplace_back(corner, size);
    }
    for (int k = 0; k < 40; ++k) {
        const int width = std::min(k < 10 ? rng.uniform(7, 40) : rng.uniform(7, region.width + 1), region.width);
        const int height = rng.uniform(7, region.height + 1);
        cells.emplace_back(region.x + rng.uniform(0, region.width - width + 1),
                           region.y + rng.uniform(0, region.height - height + 1), width, height);
    }
    return cells;
}

// For each map threshold, every cell at every threshold at or above it gives what cv::FAST gives
// on the cell's sub-image. Returns the number of corners compared.
size_t expectSameAsFast(const cv::Mat& image, cv::Rect region, const std::string& name) {
    const int thresholds[] = {1, 7, 20, 60};
    cv::RNG rng(image.rows * 131 + image.cols);
    const std::vector<cv::Rect> cells = cellsOf(region, rng);
    FastScoreMap map;
    std::vector<cv::KeyPoint> expected, actual;
    size_t found = 0;
    for (const int mapThreshold : thresholds) {
        map.compute(image, region, mapThreshold);
        for (const int threshold : thresholds) {
            if (threshold < mapThreshold) continue;
            for (const cv::Rect& cell : cells) {
                cv::FAST(image(cell), expected, threshold, true);
                map.corners(cell, threshold, actual);
                expectSameKeyPoints(expected, actual,
                                    name + " map threshold " + std::to_string(mapThreshold) + ", threshold " +
                                        std::to_string(threshold) + ", cell " + std::to_string(cell.x) + "," +
                                        std::to_string(cell.y) + " " + std::to_string(cell.width) + "x" +
                                        std::to_string(cell.height));
                if (::testing::Test::HasFatalFailure()) return found;
                found += expected.size();
            }
        }
    }
    return found;
}

cv::Mat noise(cv::Size size, int low, int high, uint64_t seed) {
    cv::Mat image(size, CV_8U);
    cv::RNG(seed).fill(image, cv::RNG::UNIFORM, low, high);
    return image;
}

TEST(FastScoreMap, FindsWhatFastFindsOnSyntheticImages) {
    cv::Mat gradient(70, 90, CV_8U);
    for (int y = 0; y < gradient.rows; ++y)
        for (int x = 0; x < gradient.cols; ++x) gradient.at<uchar>(y, x) = cv::saturate_cast<uchar>(2 * x + 3 * y);
    cv::Mat ripples = gradient.clone();
    cv::add(ripples, noise(ripples.size(), 0, 9, 5), ripples);
    // Only 0 and 255 with a few grey pixels: differences reach the ends of the 8-bit range.
    cv::Mat saturated = noise({64, 48}, 0, 2, 6) * 255;
    cv::add(saturated, noise(saturated.size(), 0, 2, 7) * 128, saturated);
    cv::Mat blobs = noise({80, 60}, 0, 256, 8);
    cv::GaussianBlur(blobs, blobs, cv::Size(5, 5), 1.5);

    const struct {
        const char* name;
        cv::Mat image;
    } cases[] = {
        {"noise", noise({67, 53}, 0, 256, 1)},
        {"faint noise", noise({50, 61}, 120, 136, 2)},
        {"flat", cv::Mat(40, 40, CV_8U, cv::Scalar(77))},
        {"gradient", gradient},
        {"gradient with noise", ripples},
        {"saturated", saturated},
        {"blurred noise", blobs},
        {"narrow", noise({12, 40}, 0, 256, 3)},
    };
    size_t found = 0;
    for (const auto& c : cases) {
        found += expectSameAsFast(c.image, cv::Rect(0, 0, c.image.cols, c.image.rows), c.name);
        if (HasFatalFailure()) return;
    }
    // A map of an inner region of a larger image, as the extractor computes it.
    const cv::Mat large = noise({90, 100}, 0, 256, 4);
    found += expectSameAsFast(large, cv::Rect(16, 20, 58, 62), "inner region");
    // A map of an image that is itself a view into a wider one (row step larger than its width).
    const cv::Mat wide = noise({120, 70}, 60, 200, 9);
    found += expectSameAsFast(wide(cv::Rect(13, 5, 75, 60)), cv::Rect(0, 0, 75, 60), "view");
    EXPECT_GT(found, 10000u);
}

TEST(FastScoreMap, FindsWhatFastFindsOnShelfPhotos) {
    int read = 0;
    size_t found = 0;
    for (const char* file : {"m1.png", "h1.jpg", "e1.png"}) {
        const cv::Mat photo = pano::testing::dataImage(std::string("shelves/") + file, cv::IMREAD_GRAYSCALE);
        if (photo.empty()) continue;
        ++read;
        // Three 96 x 80 crops spread over the photo.
        for (int k = 1; k <= 3; ++k) {
            const cv::Rect crop(photo.cols * k / 4 - 48, photo.rows * k / 4 - 40, 96, 80);
            found += expectSameAsFast(photo(crop).clone(), cv::Rect(0, 0, 96, 80),
                                      std::string(file) + " crop " + std::to_string(k));
            if (HasFatalFailure()) return;
        }
    }
    if (read == 0) GTEST_SKIP() << pano::testing::missingDataMessage("shelves/m1.png, h1.jpg, e1.png");
    EXPECT_GT(found, 1000u);
}

}  // namespace
}  // namespace Retail
