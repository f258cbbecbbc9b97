// Reducing the pairwise keyframe matrices to affine links before chaining, and what it does to the drift
// of a long chain.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "geometry_test_support.h"
#include "stitch/stitch_utils/affine_links.h"
#include "stitch/stitch_utils/homography_chain.h"

namespace {

using namespace streamtest;
using stitchsdk::reduceToAffineLinks;

// A perspective row (px, py) / width about the centre of a width x height keyframe: [[1, 0, 0], [0, 1, 0],
// [px / w, py / w, 1]] conjugated by the translation to the centre.
cv::Mat perspectiveAboutCentre(double px, double py, double width, double height) {
    const cv::Mat centre = shift(width / 2, height / 2);
    return centre * mat(1, 0, 0, 0, 1, 0, px / width, py / width) * centre.inv();
}

TEST(AffineLinksTest, AffineMatricesStayAndPerspectiveIsDropped) {
    const std::vector<cv::Mat> affine = {identity(), shift(120, -3), mat(0.99, -0.02, 130, 0.021, 1.01, 4)};
    std::vector<cv::Mat> links;
    for (const cv::Mat& m : affine) links.push_back(m.clone());
    const cv::Mat with_perspective = shift(120, 0) * perspectiveAboutCentre(0.01, -0.005, 1000, 800);
    links.push_back(with_perspective.clone());
    links.push_back(cv::Mat());

    reduceToAffineLinks(links, kCorners);
    ASSERT_EQ(links.size(), 5u);
    for (size_t i = 0; i < affine.size(); ++i) {
        EXPECT_EQ(difference(links[i], affine[i]), 0) << i;
        EXPECT_EQ(links[i].type(), CV_32F);
    }
    const cv::Mat& reduced = links[3];
    EXPECT_EQ(reduced.at<float>(2, 0), 0.f);
    EXPECT_EQ(reduced.at<float>(2, 1), 0.f);
    EXPECT_EQ(reduced.at<float>(2, 2), 1.f);
    // Nearest on the whole keyframe: close to the homography everywhere on it, closest in the middle.
    for (const cv::Point2f& p : std::vector<cv::Point2f>{{0, 0}, {1000, 0}, {1000, 800}, {0, 800}, {500, 400}})
        EXPECT_LT(cv::norm(mapped(reduced, p) - mapped(with_perspective, p)), 10) << p;
    EXPECT_TRUE(links[4].empty());

    std::vector<cv::Mat> untouched = {with_perspective.clone()};
    reduceToAffineLinks(untouched, {{0, 0}, {1000, 0}, {1000, 800}});
    EXPECT_EQ(difference(untouched[0], with_perspective), 0);
}

// Mean corner error, in widths of a keyframe, of the chained placements against the true ones once the
// best homography between the two layouts is taken out (what a rectified panorama can still show).
double meanCornerError(const std::vector<cv::Mat>& placed, const std::vector<cv::Mat>& truth, float width,
                       float height) {
    std::vector<cv::Point2f> from, to;
    for (size_t i = 0; i < placed.size(); ++i) {
        for (const cv::Point2f& c : corners(width, height)) {
            from.push_back(mapped(placed[i], c));
            to.push_back(mapped(truth[i], c));
        }
    }
    const cv::Mat fit = cv::findHomography(from, to, 0);
    double sum = 0;
    for (size_t k = 0; k < from.size(); ++k) sum += cv::norm(mapped(fit, from[k]) - cv::Point2d(to[k]));
    return sum / static_cast<double>(from.size()) / width;
}

// A long sweep: 171 keyframes of 720 x 1280, each 120 pixels right of the one before, whose estimated pair
// matrices carry the small perspective noise measured on such sweeps (about 0.001 of a keyframe width in
// the row along the sweep, half that across). Chained as estimated, the noise adds up to a layout that
// bows by several percent of a keyframe width; chained from affine links it stays within a fraction of one.
TEST(AffineLinksTest, LongChainDoesNotDrift) {
    const float width = 720, height = 1280;
    const int keyframes = 171;
    cv::RNG rng(22);
    std::vector<cv::Mat> pairs = {identity()};
    std::vector<cv::Mat> truth = {identity()};
    for (int i = 1; i < keyframes; ++i) {
        pairs.push_back(shift(120, 0) *
                        perspectiveAboutCentre(rng.gaussian(0.0011), rng.gaussian(0.0006), width, height));
        truth.push_back(shift(120.0 * i, 0));
    }
    const std::vector<cv::Point2f> frame = corners(width, height);

    std::vector<cv::Mat> as_estimated;
    for (const cv::Mat& m : pairs) as_estimated.push_back(m.clone());
    ASSERT_EQ(stitchsdk::remapByGroups(as_estimated, frame, keyframes), 0);
    EXPECT_GT(meanCornerError(as_estimated, truth, width, height), 0.01);

    std::vector<cv::Mat> affine_links = pairs;
    reduceToAffineLinks(affine_links, frame);
    ASSERT_EQ(stitchsdk::remapToFirstAnchor(affine_links, frame), keyframes);
    EXPECT_LT(meanCornerError(affine_links, truth, width, height), 0.002);
}

}  // namespace
