#include <algorithm>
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

struct Detection {
    std::vector<cv::Point2d> points;
    cv::Mat descriptors = cv::Mat(200, 32, CV_8U);
};

Detection detect(const cv::Mat& image) {
    OrbExtractor extractor(200, 1.2f, 2, 20, 7);
    Detection d;
    extractor.detect(image, d.points, d.descriptors);
    return d;
}

int hamming(const cv::Mat& a, int i, const cv::Mat& b, int j) {
    return static_cast<int>(cv::norm(a.row(i), b.row(j), cv::NORM_HAMMING));
}

int median(std::vector<int> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Pairs each point of `a`, mapped by `toB`, with the point of `b` found within one pixel of it.
std::vector<std::pair<int, int>> correspondences(const Detection& a, const Detection& b, const cv::Matx23d& toB) {
    std::vector<std::pair<int, int>> pairs;
    for (size_t i = 0; i < a.points.size(); ++i) {
        const cv::Point2d p = toB * cv::Vec3d(a.points[i].x, a.points[i].y, 1);
        for (size_t j = 0; j < b.points.size(); ++j)
            if (cv::norm(b.points[j] - p) <= 1.0) {
                pairs.emplace_back(static_cast<int>(i), static_cast<int>(j));
                break;
            }
    }
    return pairs;
}

// Distances of corresponding points, and of each point to the next correspondence's partner.
void expectSameSceneClose(const Detection& a, const Detection& b, const std::vector<std::pair<int, int>>& pairs,
                          int closeMedian) {
    ASSERT_GE(pairs.size(), 40u);
    std::vector<int> same, different;
    for (size_t k = 0; k < pairs.size(); ++k) {
        same.push_back(hamming(a.descriptors, pairs[k].first, b.descriptors, pairs[k].second));
        const auto& other = pairs[(k + 1) % pairs.size()];
        different.push_back(hamming(a.descriptors, pairs[k].first, b.descriptors, other.second));
    }
    EXPECT_LE(median(same), closeMedian);
    EXPECT_GE(median(different), 90);
}

class OrbDescriptorShelf : public ::testing::Test {
protected:
    void SetUp() override {
        photo = pano::testing::dataImage(kShelfPhoto, cv::IMREAD_GRAYSCALE);
        if (photo.empty()) GTEST_SKIP() << pano::testing::missingDataMessage(kShelfPhoto);
    }
    cv::Mat photo;
};

cv::Mat blurred(const cv::Mat& level) {
    cv::Mat out;
    cv::GaussianBlur(level, out, cv::Size(7, 7), 2, 2, cv::BORDER_REFLECT_101);
    return out;
}

// OpenCV's ORB blurs each level as a region of a larger image with a reflected border. OpenCV
// computes that case along another path than a whole image (its results differ by one grey level
// at a few percent of the pixels), so the same blur is done here the same way.
cv::Mat blurredAsOpenCvOrb(const cv::Mat& level) {
    constexpr int border = 8;
    cv::Mat framed;
    cv::copyMakeBorder(level, framed, border, border, border, border, cv::BORDER_REFLECT_101);
    cv::Mat region = framed(cv::Rect(border, border, level.cols, level.rows));
    cv::GaussianBlur(region, region, cv::Size(7, 7), 2, 2, cv::BORDER_REFLECT_101);
    return region;
}

cv::Mat describe(const cv::Mat& image, const std::vector<cv::KeyPoint>& keypoints) {
    std::vector<cv::Point> pattern;
    for (const auto& point : kOrbPattern31) pattern.emplace_back(point[0], point[1]);
    cv::Mat rows(static_cast<int>(keypoints.size()), 32, CV_8U);
    for (int k = 0; k < rows.rows; ++k) describeKeyPoint(image, keypoints[k], pattern.data(), rows.ptr(k));
    return rows;
}

// Given our keypoints with their angles and the same unblurred level, OpenCV's ORB must write the
// bytes our rotated BRIEF writes on the image blurred as OpenCV's ORB blurs it; and detect's rows
// must be that rotated BRIEF on the level blurred as a whole image.
TEST_F(OrbDescriptorShelf, AgreesWithOpenCvOrbOnTheSameBlurredLevel) {
    const cv::Mat crop = photo(kShelfCrop).clone();
    const Detection ours = detect(crop);

    OrbExtractor steps(200, 1.2f, 2, 20, 7);
    steps.ComputePyramid(crop);
    std::vector<std::vector<cv::KeyPoint>> levels;
    steps.ComputeKeyPointsOctTree(levels);

    const cv::Ptr<cv::ORB> orb = cv::ORB::create(500, 1.2f, 1, 19, 0, 2, cv::ORB::HARRIS_SCORE, 31);
    int row = 0;
    for (int level = 0; level < 2; ++level) {
        const cv::Mat& image = steps.imagePyramid()[level];
        std::vector<cv::KeyPoint> keypoints = levels[level];
        keypoints.resize(std::min<size_t>(keypoints.size(), 200 - row));
        for (cv::KeyPoint& kp : keypoints) kp.octave = 0;
        const int n = static_cast<int>(keypoints.size());

        std::vector<cv::KeyPoint> kept = keypoints;
        cv::Mat reference;
        orb->compute(image.clone(), kept, reference);
        ASSERT_EQ(kept.size(), keypoints.size()) << "OpenCV dropped keypoints on level " << level;
        EXPECT_EQ(cv::norm(describe(blurredAsOpenCvOrb(image), keypoints), reference, cv::NORM_HAMMING), 0)
            << "level " << level;
        EXPECT_EQ(
            cv::norm(describe(blurred(image), keypoints), ours.descriptors.rowRange(row, row + n), cv::NORM_HAMMING), 0)
            << "level " << level;
        row += n;
    }
    EXPECT_EQ(row, 200);
}

TEST_F(OrbDescriptorShelf, RotationBy30DegreesKeepsDescriptorsClose) {
    const cv::Point2f centre(kShelfCrop.x + kShelfCrop.width / 2.f, kShelfCrop.y + kShelfCrop.height / 2.f);
    const cv::Mat rotation = cv::getRotationMatrix2D(centre, 30, 1.0);
    cv::Mat turned;
    cv::warpAffine(photo, turned, rotation, photo.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);

    const Detection straight = detect(photo(kShelfCrop).clone());
    const Detection rotated = detect(turned(kShelfCrop).clone());

    // Crop pixels to crop pixels: shift into the photo, rotate, shift back.
    cv::Matx23d toRotated = rotation;
    const cv::Vec2d offset(kShelfCrop.x, kShelfCrop.y);
    const cv::Vec2d shift = cv::Matx22d(toRotated(0, 0), toRotated(0, 1), toRotated(1, 0), toRotated(1, 1)) * offset +
                            cv::Vec2d(toRotated(0, 2), toRotated(1, 2)) - offset;
    toRotated(0, 2) = shift[0];
    toRotated(1, 2) = shift[1];
    expectSameSceneClose(straight, rotated, correspondences(straight, rotated, toRotated), 40);
}

TEST_F(OrbDescriptorShelf, TenPercentBrighterKeepsDescriptorsClose) {
    const cv::Mat crop = photo(kShelfCrop).clone();
    cv::Mat brighter;
    crop.convertTo(brighter, CV_8U, 1.1);
    const Detection plain = detect(crop);
    const Detection bright = detect(brighter);
    expectSameSceneClose(plain, bright, correspondences(plain, bright, cv::Matx23d(1, 0, 0, 0, 1, 0)), 15);
}

}  // namespace
}  // namespace Retail
