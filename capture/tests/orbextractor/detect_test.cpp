/*
 * Exercises the extractor through its public calls: what detect refuses, what it leaves alone, how
 * it treats images too small for a cell, and the order, number and repeatability of its points.
 * The synthetic tests build their own images, while the shelf tests share a fixture that loads one
 * photo crop. The ordering test also runs the pyramid and keypoint stages separately on a second
 * extractor and assembles from them the list that detect must return.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "orbextractor/orb_extractor.h"
#include "pano/invariant.h"
#include "shelf_image.h"

namespace Retail {
namespace {

// Fill value for descriptor rows; a row that still holds it everywhere counts as not written.
constexpr uchar kUntouched = 0xAB;

// Keypoints found on a level lie 16 pixels plus FAST's 3 inside its border.
void expectInsideMargin(const std::vector<cv::KeyPoint>& keypoints, cv::Size level) {
    for (const cv::KeyPoint& kp : keypoints) {
        EXPECT_GE(kp.pt.x, 19);
        EXPECT_GE(kp.pt.y, 19);
        // The last column is width - 1, so 19 pixels in from it is width - 20, or 220 on a
        // 240-pixel level.
        EXPECT_LE(kp.pt.x, level.width - 20);
        EXPECT_LE(kp.pt.y, level.height - 20);
    }
}

TEST(OrbDetect, UniformImageGivesNoPointsAndLeavesDescriptorsAlone) {
    OrbExtractor extractor(200, 1.2f, 2, 20, 7);
    // Starts with a stale point, so the test also shows that detect empties the vector.
    std::vector<cv::Point2d> points{{1, 2}};
    cv::Mat descriptors(200, 32, CV_8U, cv::Scalar(kUntouched));
    extractor.detect(cv::Mat(320, 240, CV_8U, cv::Scalar(128)), points, descriptors);
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(cv::countNonZero(descriptors != kUntouched), 0);
}

TEST(OrbDetect, RefusesWhatItCannotRead) {
    OrbExtractor extractor(200, 1.2f, 2, 20, 7);
    std::vector<cv::Point2d> points;
    const cv::Mat grey(320, 240, CV_8U, cv::Scalar(0));
    // Each case breaks one condition. The bad images come without descriptors, and the bad
    // descriptors come with a valid image: 199 rows are one short of the 200 features.
    const struct {
        cv::Mat image, descriptors;
        const char* message;
    } cases[] = {
        {cv::Mat(), cv::Mat(), "image.type() == CV_8UC1 && !image.empty()"},
        {cv::Mat(320, 240, CV_8UC3), cv::Mat(), "image.type() == CV_8UC1 && !image.empty()"},
        {cv::Mat(320, 240, CV_16U), cv::Mat(), "image.type() == CV_8UC1 && !image.empty()"},
        {grey, cv::Mat(199, 32, CV_8U), "descriptorRows.rows >= nfeatures"},
        {grey, cv::Mat(200, 32, CV_32S), "descriptorRows.type() == CV_8UC1"},
    };
    for (const auto& c : cases) {
        try {
            extractor.detect(c.image, points, c.descriptors.empty() ? cv::noArray() : c.descriptors);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const pano::InvariantError& e) {
            // The message is searched for the text of the failed condition, so rewording a
            // condition in the extractor means changing the table too.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Images too small for a 30-pixel cell at some level give no points there instead of failing.
TEST(OrbDetect, SmallImagesYieldPointsOnlyWhereACellFits) {
    const cv::Size sizes[] = {{1, 1}, {20, 20}, {40, 61}, {62, 62}, {70, 90}, {90, 40}};
    for (const cv::Size size : sizes) {
        cv::Mat noise(size, CV_8U);
        cv::RNG(7).fill(noise, cv::RNG::UNIFORM, 0, 256);
        OrbExtractor extractor(200, 1.2f, 8, 20, 7);
        std::vector<cv::Point2d> points;
        cv::Mat descriptors(200, 32, CV_8U);
        ASSERT_NO_THROW(extractor.detect(noise, points, descriptors)) << size;
        // 62 is one 30-pixel cell plus a 16-pixel border on both sides. 90 x 40 fails on its
        // height alone, which leaves 8 pixels.
        const bool cellFits = size.width >= 62 && size.height >= 62;
        EXPECT_EQ(!points.empty(), cellFits) << size;
        for (const cv::Point2d& p : points) {
            // No size here has room for a cell on level 1 (70 / 1.2 is about 58), so the points
            // are unscaled level-0 pixels and the plain margin applies.
            EXPECT_GE(p.x, 19) << size;
            EXPECT_LE(p.x, size.width - 20) << size;
        }
    }
}

class OrbDetectShelf : public ::testing::Test {
protected:
    void SetUp() override {
        PANO_DATA_IMAGE_OR_SKIP(photo, kShelfPhoto, cv::IMREAD_GRAYSCALE);
        crop = photo(kShelfCrop).clone();
    }
    cv::Mat crop;
};

TEST_F(OrbDetectShelf, ReturnsLevelZeroFirstThenScaledLevelOne) {
    OrbExtractor extractor(200, 1.2f, 2, 20, 7);
    std::vector<cv::Point2d> points;
    // 50 rows more than the extractor has features, to show that the surplus is not touched.
    cv::Mat descriptors(250, 32, CV_8U, cv::Scalar(kUntouched));
    extractor.detect(crop, points, descriptors);

    OrbExtractor steps(200, 1.2f, 2, 20, 7);
    // ComputeKeyPointsOctTree takes no image and works from the pyramid, so this call has to come
    // first.
    steps.ComputePyramid(crop);
    std::vector<std::vector<cv::KeyPoint>> levels;
    steps.ComputeKeyPointsOctTree(levels);
    ASSERT_EQ(levels.size(), 2u);
    // 240 / 1.2 is 200, and 320 / 1.2 is 266.7, rounded to 267.
    EXPECT_EQ(steps.imagePyramid()[1].size(), cv::Size(200, 267));
    expectInsideMargin(levels[0], {240, 320});
    expectInsideMargin(levels[1], {200, 267});

    // The quadtree stops dividing within one division (at most 3 nodes) of the quota.
    const std::vector<int>& quota = steps.featuresPerLevel();
    ASSERT_GE(levels[0].size(), static_cast<size_t>(quota[0]));
    // A division replaces one node by up to four. With a quota of 109, dividing at 108 nodes can
    // give 111, which is quota + 2.
    EXPECT_LE(levels[0].size(), static_cast<size_t>(quota[0] + 2));
    ASSERT_EQ(points.size(), 200u);

    // Level 0 keeps its surplus and level 1 pays for it: if level 0 gives 111 points, only the
    // first 89 of level 1 fit into the 200.
    std::vector<cv::Point2d> expected;
    for (int level = 0; level < 2; ++level)
        for (const cv::KeyPoint& kp : levels[level])
            if (expected.size() < 200)
                expected.emplace_back(kp.pt.x * steps.scaleFactors()[level], kp.pt.y * steps.scaleFactors()[level]);
    EXPECT_EQ(points, expected);

    // Every returned point got a descriptor; the rows past them stay as they were.
    EXPECT_EQ(cv::countNonZero(descriptors.rowRange(200, 250) != kUntouched), 0);
}

TEST_F(OrbDetectShelf, SingleLevelTakesEveryFeature) {
    OrbExtractor extractor(200, 1.2f, 1, 20, 7);
    EXPECT_EQ(extractor.featuresPerLevel(), std::vector<int>{200});
    std::vector<cv::Point2d> points;
    extractor.detect(crop, points, cv::noArray());
    EXPECT_EQ(points.size(), 200u);
    for (const cv::Point2d& p : points) {
        EXPECT_EQ(p.x, std::round(p.x));  // level-0 pixels, nothing scaled
        EXPECT_EQ(p.y, std::round(p.y));
    }
}

// Equal-sized quadtree nodes are ordered by address; the extractor keeps those addresses in
// creation order, so the result does not depend on the state of the heap.
TEST_F(OrbDetectShelf, RepeatsItselfExactly) {
    OrbExtractor extractor(200, 1.2f, 2, 20, 7);
    std::vector<cv::Point2d> first, again;
    cv::Mat firstDescriptors(200, 32, CV_8U), againDescriptors(200, 32, CV_8U);
    extractor.detect(crop, first, firstDescriptors);
    // Blocks of varying sizes, kept alive through the second run, so that it meets a different
    // heap from the first.
    std::vector<std::vector<char>> churn;
    for (int k = 1; k < 200; ++k) churn.emplace_back(k * 37 % 1000);
    extractor.detect(crop, again, againDescriptors);
    // A new extractor shows that the result does not rest on anything left over from earlier
    // calls, nor on descriptors being requested.
    OrbExtractor fresh(200, 1.2f, 2, 20, 7);
    std::vector<cv::Point2d> third;
    fresh.detect(crop, third, cv::noArray());

    EXPECT_EQ(first, again);
    EXPECT_EQ(first, third);
    EXPECT_EQ(cv::norm(firstDescriptors, againDescriptors, cv::NORM_HAMMING), 0);
}

}  // namespace
}  // namespace Retail
