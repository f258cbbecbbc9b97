/*
 * Checks the matcher from the bottom up: the grid of keypoint cells, descriptor matching through
 * that grid, filtering of the pairs by a homography, and image alignment by ECC. The fixture
 * shares one config among a matcher and two frames, and tests fill these frames either by hand or
 * with views of a shelf photo under a known motion. Pairs hold the current point first and the
 * reference point second, and homographies map current pixels to reference pixels. Keypoints and
 * grid have to be set before matching, since the grid holds indices into the keypoints.
 */
#include <vector>

#include <gtest/gtest.h>

#include "featurematcher/feature_matcher.h"
#include "orbextractor/orb_extractor.h"
#include "shelf_photo.h"
#include "test_support.h"
#include "utils/utils.h"

using Retail::FeatureMatcher;
using Retail::Frame;
using Retail::MatchedPointPair;
using Retail::Utils;

namespace {

// A descriptor whose first `bits` bits are set: its Hamming distance to the zero descriptor.
void setBits(Frame& frame, int row, int bits) {
    // row() shares the frame's memory, so the writes reach the frame, and clearing first lets a
    // test call this again for the same row. Ten bits give bytes 0xFF and 0x03; two descriptors
    // made this way differ by the difference of their bit counts.
    cv::Mat d = frame.descriptors.row(row);
    d.setTo(0);
    for (int b = 0; b < bits; ++b) d.at<uchar>(b / 8) |= static_cast<uchar>(1 << (b % 8));
}

// Largest distance between the image corners mapped by A and by B.
double cornerError(const cv::Mat& A, const cv::Mat& B, cv::Size size) {
    double worst = 0;
    for (const cv::Point2d c : {cv::Point2d(0, 0), cv::Point2d(size.width, 0), cv::Point2d(size.width, size.height),
                                cv::Point2d(0, size.height)}) {
        cv::Point2d a, b;
        // projectPoint reads raw doubles; Mat_<double> converts a matrix of another type first,
        // and the temporary lives until the call returns.
        Utils::projectPoint(c, a, cv::Mat_<double>(A).ptr<double>());
        Utils::projectPoint(c, b, cv::Mat_<double>(B).ptr<double>());
        worst = std::max(worst, cv::norm(a - b));
    }
    return worst;
}

class FeatureMatcherTest : public ::testing::Test {
protected:
    FeatureMatcherTest()
        : config(phoneTrackingConfig()), matcher(&config), reference(&config, true), current(&config, true) {}

    void setKeypoints(Frame& frame, const std::vector<cv::Point2d>& points) {
        // Both have to change together: a grid left from earlier keypoints would hand out indices
        // that no longer fit.
        frame.keypoints = points;
        matcher.updateIndsOnMap(frame.keypoints, frame.grid);
    }

    // Declared before the matcher and the frames, which are constructed with its address.
    Retail::StitchConfig config;
    FeatureMatcher matcher;
    Frame reference;
    Frame current;
    MatchedPointPair strict;
    MatchedPointPair loose;
};

}  // namespace

TEST_F(FeatureMatcherTest, GridKeysAndNeighbourhoodOrder) {
    // Cells are 10 pixels wide and high and a key is row * 10000 + column, so crossing x = 10 adds
    // 1 and crossing y = 10 adds 10000.
    EXPECT_EQ(matcher.getIndexByCoord({10.0, 0}) - matcher.getIndexByCoord({9.9, 0}), 1);
    EXPECT_EQ(matcher.getIndexByCoord({3, 10.0}) - matcher.getIndexByCoord({3, 9.9}), 10000);
    EXPECT_EQ(matcher.getIndexByCoord({239.5, 319.5}), 31 * 10000 + 23);
    EXPECT_EQ(matcher.getIndexByCoord({-0.5, 5}), -1);

    std::vector<int> keys = {42};
    // (15, 25) lies in column 1, row 2; one cell each way covers columns 0 to 2 and rows 1 to 3,
    // listed row by row.
    EXPECT_EQ(matcher.getIndsByCoord({15, 25}, 1, keys), 9);
    EXPECT_EQ(keys, (std::vector<int>{10000, 10001, 10002, 20000, 20001, 20002, 30000, 30001, 30002}));
    EXPECT_EQ(matcher.getIndsByCoord({15, 25}, 3, keys), 49);
    // Cells beyond the image edge are not clipped: three cells each way start at row -1, column
    // -2, so -10000 - 2 = -10002.
    EXPECT_EQ(keys.front(), -10002);
    EXPECT_EQ(keys.back(), 50004);

    std::map<int, std::vector<int>> grid = {{7, {7}}};
    matcher.updateIndsOnMap({{1, 1}, {25, 3}, {9, 9}, {0, 10}}, grid);
    EXPECT_EQ(grid, (std::map<int, std::vector<int>>{{0, {0, 2}}, {2, {1}}, {10000, {3}}}));
}

TEST_F(FeatureMatcherTest, IdenticalFramesMatchThemselves) {
    cv::RNG rng(7);
    std::vector<cv::Point2d> points;
    for (int i = 0; i < config.orbFeatureNum; ++i)
        points.emplace_back(rng.uniform(16.0, 224.0), rng.uniform(16.0, 304.0));
    setKeypoints(current, points);
    // Random descriptors differ in about half their bits, far beyond the loose limit, so a
    // keypoint's twin at distance 0 wins over the other points in reach.
    rng.fill(current.descriptors, cv::RNG::UNIFORM, 0, 256);
    current.copyTo(reference, true);

    matcher.matchByORB(&reference, &current, strict, loose, config.searchRadius, nullptr);
    ASSERT_EQ(strict.size(), points.size());
    ASSERT_EQ(loose.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(strict[i], std::make_pair(points[i], points[i]));
        EXPECT_EQ(loose[i], strict[i]);
    }

    // The lists still hold the pairs of the previous call, so this also shows that a call empties
    // them.
    setKeypoints(reference, {});
    matcher.matchByORB(&reference, &current, strict, loose, config.searchRadiusFree, nullptr);
    EXPECT_TRUE(strict.empty());
    EXPECT_TRUE(loose.empty());
}

// One current keypoint at (50, 50) with the zero descriptor against four reference keypoints.
TEST_F(FeatureMatcherTest, NearestWithinRadiusFirstInGridOrderWins) {
    setKeypoints(current, {{50, 50}});
    setBits(current, 0, 0);
    const std::vector<cv::Point2d> points = {{58, 52}, {55, 45}, {90, 50}, {51, 50}};
    setKeypoints(reference, points);
    // Descriptor distance decides, not position: (51, 50) is the closest on the image, yet 41
    // loses to 40. A winner at 40 is beyond the strict limit and appears in the loose list alone.
    const int distances[] = {40, 40, 0, 41};
    for (int j = 0; j < 4; ++j) setBits(reference, j, distances[j]);

    const double shift[9] = {1, 0, 40, 0, 1, 0, 0, 0, 1};
    struct Case {
        double radius;
        const double* H;
        int expected;
        bool strict;
    } cases[] = {
        // (55, 45) is in cell row 4, searched before row 5 where (58, 52) ties with it.
        {10, nullptr, 1, false},
        // Predicted at (90, 50): the exact twin is in reach; the pair keeps the found position.
        {10, shift, 2, true},
        // Radius 50 reaches five cells each way.
        {50, nullptr, 2, true},
    };
    for (const Case& c : cases) {
        matcher.matchByORB(&reference, &current, strict, loose, c.radius, c.H);
        const MatchedPointPair expected = {{cv::Point2d(50, 50), points[c.expected]}};
        EXPECT_EQ(loose, expected) << c.radius;
        EXPECT_EQ(strict, c.strict ? expected : MatchedPointPair()) << c.radius;
    }
}

// A prediction that sends points to infinity, to NaN or billions of pixels away finds nothing for
// them (their grid cell is never computed), while points it keeps in reach still match.
TEST_F(FeatureMatcherTest, PredictionsOutOfReachFindNothing) {
    setKeypoints(current, {{50, 50}, {200, 300}});
    setBits(current, 0, 0);
    setBits(current, 1, 0);
    setKeypoints(reference, {{50, 50}, {200, 300}});
    setBits(reference, 0, 0);
    setBits(reference, 1, 0);

    // x -> x / (1 - x / 200): (50, 50) stays near, (200, 300) goes to infinity.
    const double toInfinity[9] = {1, 0, 0, 0, 1, 0, -1.0 / 200, 0, 1};
    const double zero[9] = {};
    // A cell row of -3e8 times 10000 would overflow an int key, so the reach has to be tested on
    // the doubles first.
    const double far[9] = {1, 0, 3e9, 0, 1, -3e9, 0, 0, 1};
    // The prediction misses the reference by 25.5 pixels and its cell row 32 is past the last row
    // 31; the search still goes back to the neighbouring cells inside the image.
    const double edge[9] = {1, 0, 5, 0, 1, 25, 0, 0, 1};  // (200, 300) -> (205, 325): below the image
    struct Case {
        const char* name;
        const double* H;
        size_t matches;
    } cases[] = {{"infinity", toInfinity, 1}, {"NaN", zero, 0}, {"far", far, 0}, {"edge", edge, 2}};
    for (const Case& c : cases) {
        matcher.matchByORB(&reference, &current, strict, loose, config.searchRadiusFree, c.H);
        EXPECT_EQ(loose.size(), c.matches) << c.name;
    }
}

TEST_F(FeatureMatcherTest, StrictAndLooseDistanceLimits) {
    setKeypoints(current, {{50, 50}});
    setBits(current, 0, 0);
    setKeypoints(reference, {{52, 50}});
    // Both limits include their value: 30 is still strict and 50 still loose. A strict match is
    // also in the loose list, and the 2 pixel offset keeps the search radius from deciding the
    // outcome.
    const struct {
        int distance;
        bool strict;
        bool loose;
    } cases[] = {{0, true, true}, {30, true, true}, {31, false, true}, {50, false, true}, {51, false, false}};
    for (const auto& c : cases) {
        setBits(reference, 0, c.distance);
        matcher.matchByORB(&reference, &current, strict, loose, config.searchRadius, nullptr);
        EXPECT_EQ(strict.size(), c.strict ? 1u : 0u) << c.distance;
        EXPECT_EQ(loose.size(), c.loose ? 1u : 0u) << c.distance;
    }
}

TEST_F(FeatureMatcherTest, FilterKeepsTheConsistentMatchesTheSameWayEveryTime) {
    const cv::Matx33d truth(1.02, 0.03, 6, -0.02, 0.99, -4, 1e-5, -2e-5, 1);
    MatchedPointPair matches;
    std::vector<size_t> expected;
    for (int y = 20; y < 320; y += 30) {
        for (int x = 15; x < 240; x += 25) {
            cv::Point2d q;
            Utils::projectPoint(cv::Point2d(x, y), q, truth.val);
            // Every fifth match is wrong by 20 pixels.
            const bool outlier = matches.size() % 5 == 3;
            // Before the append, size() is the index of the pair about to be added. The 10 rows of
            // 9 points give 90 pairs with outliers at 3, 8 and so on to 88, so 72 indices are
            // expected.
            if (!outlier) expected.push_back(matches.size());
            matches.emplace_back(cv::Point2d(x, y), q + (outlier ? cv::Point2d(20, -12) : cv::Point2d()));
        }
    }

    MatchedPointPair first, second;
    cv::Mat H1, H2;
    const int n = matcher.filterORB(matches, first, H1, config.ransacIterations, config.ransacThreshold);
    ASSERT_EQ(n, static_cast<int>(expected.size()));
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(first[k], matches[expected[k]]);
    EXPECT_LT(cornerError(H1, cv::Mat(truth), {240, 320}), 0.05);

    // The filter has to draw its samples the same way on each call, so that H agrees to the last
    // bit; a generator that carried state from call to call could change it.
    EXPECT_EQ(matcher.filterORB(matches, second, H2, config.ransacIterations, config.ransacThreshold), n);
    EXPECT_EQ(second, first);
    EXPECT_EQ(cv::norm(H1, H2, cv::NORM_INF), 0);
}

TEST_F(FeatureMatcherTest, DegenerateSamplesFindNothingAndLeaveH) {
    const std::vector<std::vector<cv::Point2d>> layouts = {
        // On one line: every hull is flat.
        [] {
            std::vector<cv::Point2d> v;
            for (int k = 0; k < 30; ++k) v.emplace_back(10 + 7 * k, 5 + 3.5 * k);
            return v;
        }(),
        // In a 9 x 9 spot: no hull reaches 100 square pixels.
        [] {
            std::vector<cv::Point2d> v;
            // Offsets run from 0 to 9, so a hull covers at most 81 square pixels; the pattern
            // repeats after ten points, so samples can contain equal points too.
            for (int k = 0; k < 30; ++k) v.emplace_back(100 + (k * 7) % 10, 200 + (k * 3) % 10);
            return v;
        }(),
    };
    for (const auto& points : layouts) {
        MatchedPointPair matches, inliers = {{{1, 1}, {2, 2}}};
        for (const cv::Point2d& p : points) matches.emplace_back(p, p + cv::Point2d(3, 4));
        cv::Mat H = (cv::Mat_<double>(3, 3) << 2, 0, 0, 0, 2, 0, 0, 0, 1);
        // This header shares H's buffer and keeps it alive. An equal data pointer then shows that
        // H was not given a new matrix, and the value 2 that the old one was not overwritten.
        const cv::Mat before = H;
        EXPECT_EQ(matcher.filterORB(matches, inliers, H, config.ransacIterations, config.ransacThreshold), 0);
        EXPECT_TRUE(inliers.empty());
        EXPECT_EQ(H.data, before.data);
        EXPECT_EQ(H.at<double>(0, 0), 2);
    }
}

// Two tracking images of a real shelf, the second seen through a small known motion: ORB matching
// and the filter recover that motion.
TEST_F(FeatureMatcherTest, RealPairYieldsTheKnownHomography) {
    PANO_DATA_IMAGE_OR_SKIP(photo, kShelfPhoto, cv::IMREAD_GRAYSCALE);
    const cv::Size size(config.width, config.height);
    // Current pixel x shows the scene point that the reference shows at motion * x.
    const cv::Matx33d motion(0.998, -0.052, 9, 0.052, 0.998, -5, 0, 0, 1);
    viewOf(photo, {600, 70}, cv::Matx33d::eye(), size).copyTo(reference.gray);
    viewOf(photo, {600, 70}, motion, size).copyTo(current.gray);
    Retail::OrbExtractor extractor(config.orbFeatureNum, config.orbScaleFactor, config.orbLevelNum, config.orbIniThFAST,
                                   config.orbMinThFAST);
    for (Frame* frame : {&reference, &current}) {
        extractor.detect(frame->gray, frame->keypoints, frame->descriptors);
        matcher.updateIndsOnMap(frame->keypoints, frame->grid);
    }

    matcher.matchByORB(&reference, &current, strict, loose, config.searchRadiusFree, nullptr);
    const MatchedPointPair& matches = strict.size() > 2u * config.minMatchNum ? strict : loose;
    ASSERT_GT(matches.size(), 4u);
    MatchedPointPair inliers;
    cv::Mat H;
    const int n = matcher.filterORB(matches, inliers, H, config.ransacIterations, config.ransacThreshold);
    EXPECT_GE(n, 3 * config.minMatchNum);
    // Every inlier is a true match, and the four-point transform agrees with the motion where the
    // inliers are (beyond them, its extrapolation to the image corners drifts by a few pixels).
    double disagreement = 0;
    for (const auto& [p, q] : inliers) {
        cv::Point2d truth, fitted;
        Utils::projectPoint(p, truth, motion.val);
        Utils::projectPoint(p, fitted, H.ptr<double>());
        EXPECT_LT(cv::norm(truth - q), config.ransacThreshold);
        // Dividing each term by n makes the sum a mean over the inliers.
        disagreement += cv::norm(truth - fitted) / n;
    }
    EXPECT_LT(disagreement, 1.5);
}

TEST_F(FeatureMatcherTest, EccRecoversASmallHomographyOfRealCrops) {
    PANO_DATA_IMAGE_OR_SKIP(photo, kShelfPhoto, cv::IMREAD_GRAYSCALE);
    cv::Mat halfPhoto;
    cv::resize(photo, halfPhoto, {}, 0.5, 0.5, cv::INTER_AREA);
    const cv::Size size(config.halfWidth, config.halfHeight);
    const cv::Matx33d motion(1.01, -0.017, 3, 0.017, 1.0, 2, 2e-5, 1e-5, 1);
    viewOf(halfPhoto, {300, 35}, cv::Matx33d::eye(), size).copyTo(reference.halfGray);
    viewOf(halfPhoto, {300, 35}, motion, size).copyTo(current.halfGray);

    cv::Mat H = cv::Mat::eye(3, 3, CV_64F);
    const double ecc = matcher.matchByECC(&reference, &current, H);
    EXPECT_GT(ecc, 0.95);
    ASSERT_EQ(H.type(), CV_64F);
    EXPECT_LT(cornerError(H, cv::Mat(motion), size), 0.3);
}

// A shot one grid step on from the last: the half-size alignment, smoothed, is off by about a tenth
// of a pixel in its perspective terms; the full-size refinement it seeds comes to a few hundredths.
TEST_F(FeatureMatcherTest, FullSizeEccRefinesTheHalfSizeAlignment) {
    PANO_DATA_IMAGE_OR_SKIP(photo, kShelfPhoto, cv::IMREAD_GRAYSCALE);
    const cv::Size size(config.width, config.height);
    const cv::Matx33d motion(1.002, -0.003, 80, 0.003, 1.0, 2, 0, 0, 1);
    viewOf(photo, {300, 35}, cv::Matx33d::eye(), size).copyTo(reference.gray);
    viewOf(photo, {300, 35}, motion, size).copyTo(current.gray);
    cv::resize(reference.gray, reference.halfGray, reference.halfGray.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(current.gray, current.halfGray, current.halfGray.size(), 0, 0, cv::INTER_LINEAR);

    const cv::Matx33d S(0.5, 0, 0, 0, 0.5, 0, 0, 0, 1);
    // S takes full-size pixels to half-size ones, so S * H * S^-1 is the same motion there: the
    // shift of 78 becomes 39. The guess is 2 full-size pixels short of the true 80.
    cv::Mat H(S * cv::Matx33d(1, 0, 78, 0, 1, 0, 0, 0, 1) * S.inv());
    // A failed alignment leaves H empty, so the conversion below must not be reached then.
    ASSERT_GT(matcher.matchByECC(&reference, &current, H), 0.9);
    H = cv::Mat(S.inv() * cv::Matx33d(H) * S);
    const double halfError = cornerError(H, cv::Mat(motion), size);

    EXPECT_GT(matcher.refineByECC(&reference, &current, H), 0.95);
    ASSERT_EQ(H.type(), CV_64F);
    const double fullError = cornerError(H, cv::Mat(motion), size);
    EXPECT_LT(fullError, 0.05);
    // The absolute bound could also be met by a good half-size result; this one demands a gain
    // from the refinement itself.
    EXPECT_LT(fullError, halfError / 2) << "half-size alignment off by " << halfError << " px";
}

TEST_F(FeatureMatcherTest, FailedEccGivesZeroAndNoHomography) {
    PANO_DATA_IMAGE_OR_SKIP(photo, kShelfPhoto, cv::IMREAD_GRAYSCALE);
    const cv::Size size(config.halfWidth, config.halfHeight);
    const cv::Mat crop = viewOf(photo, {600, 70}, cv::Matx33d::eye(), size);
    const cv::Mat elsewhere = viewOf(photo, {1100, 100}, cv::Matx33d::eye(), size);
    const cv::Mat flat(size, CV_8UC1, cv::Scalar(90));
    // Three ways to fail: a start 1000 pixels off leaves the images no common pixels; two places
    // on the shelf share no content; a constant image has zero variance, which leaves its
    // correlation undefined.
    const struct {
        const char* name;
        cv::Mat referenceImage, currentImage;
        cv::Matx33d start;
    } cases[] = {
        {"no overlap under H", crop, crop, cv::Matx33d(1, 0, 1000, 0, 1, 0, 0, 0, 1)},
        {"different places", elsewhere, crop, cv::Matx33d::eye()},
        {"no texture", flat, flat, cv::Matx33d::eye()},
    };
    for (const auto& c : cases) {
        c.referenceImage.copyTo(reference.halfGray);
        c.currentImage.copyTo(current.halfGray);
        cv::Mat H(c.start);
        // Zero marks the failure, and H is emptied so that the starting guess cannot be taken for
        // a result.
        EXPECT_EQ(matcher.matchByECC(&reference, &current, H), 0) << c.name;
        EXPECT_TRUE(H.empty()) << c.name;
    }
}
