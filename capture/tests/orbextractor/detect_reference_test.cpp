/*
 * Holds the extractor's detect to a second computation of the same result. referenceDetect lays
 * out the cell grid and runs cv::FAST itself, borrowing the pyramid, quadtree, angle and
 * descriptor steps from the library, and collects points and descriptor rows level by level.
 * expectSameAsReference then runs both on one image and demands identical points and a descriptor
 * distance of 0, with no tolerance. The tests feed it a seeded synthetic image and real shelf
 * photos.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "orbextractor/orb_extractor.h"
#include "orbextractor/orb_patch.h"
#include "orbextractor/orb_pattern.h"
#include "shelf_image.h"

namespace Retail {
namespace {

struct Settings {
    int nfeatures;
    float scaleFactor;
    int nlevels, iniThFAST, minThFAST;
};

// Row k of descriptors belongs to points[k]; rows past the last point stay zero.
struct ReferenceDetection {
    std::vector<cv::Point2d> points;
    cv::Mat descriptors;
};

// The extractor's detect with cv::FAST run on the sub-image of every cell, as the extractor did
// before its cells read one score map per level: the reference the map must reproduce bit for bit.
ReferenceDetection referenceDetect(const cv::Mat& image, const Settings& s) {
    OrbExtractor steps(s.nfeatures, s.scaleFactor, s.nlevels, s.iniThFAST, s.minThFAST);
    steps.ComputePyramid(image);
    std::vector<cv::Mat> levels;
    // Deep copies, so these pixels do not depend on what later calls do to the extractor's own
    // pyramid.
    for (const cv::Mat& level : steps.imagePyramid()) levels.push_back(level.clone());
    std::vector<cv::Point> pattern;
    for (const auto& point : kOrbPattern31) pattern.emplace_back(point[0], point[1]);

    ReferenceDetection d{{}, cv::Mat::zeros(s.nfeatures, 32, CV_8U)};
    for (int level = 0; level < s.nlevels; ++level) {
        const cv::Mat& im = levels[level];
        const int minBorder = 16, maxBorderX = im.cols - 16, maxBorderY = im.rows - 16;
        const float width = static_cast<float>(maxBorderX - minBorder);
        const float height = static_cast<float>(maxBorderY - minBorder);
        // Truncating the count and rounding the cell size up gives cells of at least 30 pixels
        // that cover the whole width. A 240-pixel level has width 208, so 6 columns of 35. Below
        // 62 pixels the count is 0, and the check that follows also prevents a division by zero.
        const int nCols = static_cast<int>(width / 30), nRows = static_cast<int>(height / 30);
        if (nCols < 1 || nRows < 1) continue;
        const int wCell = static_cast<int>(std::ceil(width / nCols));
        const int hCell = static_cast<int>(std::ceil(height / nRows));

        std::vector<cv::KeyPoint> candidates, cell;
        for (int i = 0; i < nRows; ++i) {
            // cv::FAST does not test the outer 3 pixels of an image, so neighbouring cells overlap
            // by 6 to leave no gap. With 35-pixel cells the first spans 16 to 56 and tests 19 to
            // 53; the next starts at 51 and tests from 54.
            const int iniY = minBorder + i * hCell, maxY = std::min(iniY + hCell + 6, maxBorderY);
            for (int j = 0; j < nCols; ++j) {
                const int iniX = minBorder + j * wCell, maxX = std::min(iniX + wCell + 6, maxBorderX);
                const cv::Mat sub = im(cv::Range(iniY, maxY), cv::Range(iniX, maxX));
                cv::FAST(sub, cell, s.iniThFAST, true);
                if (cell.empty()) cv::FAST(sub, cell, s.minThFAST, true);
                for (cv::KeyPoint kp : cell) {
                    // FAST counts from the corner of the cell; this shift makes positions relative
                    // to (16, 16) of the level, which is what the quadtree gets. The border itself
                    // is added only after distribution.
                    kp.pt += cv::Point2f(static_cast<float>(j * wCell), static_cast<float>(i * hCell));
                    candidates.push_back(kp);
                }
            }
        }
        std::vector<cv::KeyPoint> keys = steps.DistributeOctTree(candidates, minBorder, maxBorderX, minBorder,
                                                                 maxBorderY, steps.featuresPerLevel()[level], level);
        const int first = static_cast<int>(d.points.size());
        // The quadtree can return more keys than its quota, so the surplus is cut here; otherwise
        // the descriptor rows would run past nfeatures.
        keys.resize(std::min(static_cast<int>(keys.size()), s.nfeatures - first));
        for (cv::KeyPoint& kp : keys) {
            kp.pt += cv::Point2f(16, 16);
            kp.angle = patchAngle(im, kp.pt, steps.umaxTable());
        }
        cv::Mat blurred;
        cv::GaussianBlur(im, blurred, cv::Size(7, 7), 2, 2, cv::BORDER_REFLECT_101);
        for (size_t k = 0; k < keys.size(); ++k) {
            describeKeyPoint(blurred, keys[k], pattern.data(), d.descriptors.ptr(first + static_cast<int>(k)));
            // The product is taken in float and only then widened to double, since other rounding
            // could break the exact comparison.
            const float scale = steps.scaleFactors()[level];
            d.points.emplace_back(keys[k].pt.x * scale, keys[k].pt.y * scale);
        }
    }
    return d;
}

void expectSameAsReference(const cv::Mat& image, const Settings& s, const std::string& name) {
    const ReferenceDetection expected = referenceDetect(image, s);
    OrbExtractor extractor(s.nfeatures, s.scaleFactor, s.nlevels, s.iniThFAST, s.minThFAST);
    // Both matrices start as zeros, so the rows without a point compare equal too.
    ReferenceDetection actual{{}, cv::Mat::zeros(s.nfeatures, 32, CV_8U)};
    extractor.detect(image, actual.points, actual.descriptors);
    EXPECT_EQ(actual.points, expected.points) << name;
    EXPECT_EQ(cv::norm(actual.descriptors, expected.descriptors, cv::NORM_HAMMING), 0) << name;
}

const Settings kSettings[] = {
    {200, 1.2f, 2, 20, 7},   // the engine's defaults
    {300, 1.3f, 3, 12, 30},  // a second threshold above the first
};

// Textured, faint and flat patches side by side, so that some cells fall back to the lower
// threshold and some find nothing at either.
TEST(OrbDetectReference, SyntheticImageGivesTheSamePointsAndDescriptors) {
    cv::Mat image(320, 240, CV_8U, cv::Scalar(90));
    cv::RNG rng(11);
    // The faint patch lies to the right of this one, and everything from row 200 down stays flat
    // at 90.
    const cv::Rect textured(0, 0, 120, 200);
    rng.fill(image(textured), cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(image(textured), image(textured), cv::Size(3, 3), 0.8);
    // Differences of at most 19: corners at the engine's lower threshold only.
    rng.fill(image(cv::Rect(120, 0, 120, 200)), cv::RNG::UNIFORM, 80, 100);
    for (const Settings& s : kSettings) expectSameAsReference(image, s, "synthetic");
}

TEST(OrbDetectReference, ShelfImagesGiveTheSamePointsAndDescriptors) {
    PANO_DATA_IMAGE_OR_SKIP(photo, kShelfPhoto, cv::IMREAD_GRAYSCALE);
    for (const Settings& s : kSettings) expectSameAsReference(photo(kShelfCrop).clone(), s, "m1 crop");
    PANO_DATA_IMAGE_OR_SKIP(bay, "shelves/h1.jpg", cv::IMREAD_GRAYSCALE);
    cv::Mat tracking;
    cv::resize(bay, tracking, cv::Size(240, 320), 0, 0, cv::INTER_AREA);
    expectSameAsReference(tracking, kSettings[0], "h1 at tracking size");
}

}  // namespace
}  // namespace Retail
