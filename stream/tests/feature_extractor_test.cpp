// The extractors' shared steps and the matchers: keyframe pre-processing with its files, tiling, duplicate
// removal against the pairwise sweep, scaling, the ratio test, and the learned extractor and matcher
// running their own clones of whatever model is published.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "image_features/brute_force_matching.h"
#include "image_features/lightglue_matcher.h"
#include "image_features/sift_extractor.h"
#include "image_features/xfeature_extractor.h"
#include "models/lightglue.h"
#include "models/xfeature.h"
#include "platform/log_capture.h"
#include "quadratic_duplicates.h"
#include "stream_test_support.h"

namespace {

using stitchsdk::FeatureExtractor;

// Drives the extractors and matchers with synthetic images and hand-placed points, and checks the
// results through returned values, files read back from disk, captured log text and reported error
// codes. The error codes travel through g_errors, a global that onError appends to and that a test
// must clear before it counts them. For tiling, BandRecorder stands in for detection, so the band
// arithmetic and the merging of the bands' results can be checked exactly. The learned extractor
// and matcher are never handed a model: a test constructs one, and they run it for as long as that
// object is the published one.
std::vector<int> g_errors;
void onError(ErrorCode code) {
    g_errors.push_back(code);
}

// The fixed seed makes each call with the same size and seed return identical pixels. The upper
// bound 256 is exclusive, so channels cover 0 to 255.
cv::Mat noise(cv::Size size, uint64_t seed = 3) {
    cv::Mat image(size, CV_8UC3);
    cv::RNG(seed).fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

// Blue grows to the right, green downwards: a turn or a flip shows, and JPEG keeps it.
cv::Mat ramps(cv::Size size) {
    cv::Mat image(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            // The integer division keeps both ramps below 255: at width 1280 the last column gives
            // 255 * 1279 / 1280 = 254.
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(255 * x / size.width, 255 * y / size.height, 64);
        }
    }
    return image;
}

TEST(PreProcessTest, WritesTheTurnedKeyframeAndATenthOfItThenResizes) {
    streamtest::ScratchDir dir;
    FeatureExtractor extractor;
    extractor.setImgSize(640, 480, false);
    cv::Mat image = ramps({1280, 720});
    // A deep copy is needed because preProcessImage empties the image it is given, and the written
    // file is later compared with these pixels.
    const cv::Mat original = image.clone();
    const std::string local = dir / "keyframe_1.jpg";
    const std::string compressed = dir / "keyframe_1_compressed_.jpg";
    streamtest::DebugLogging debug;
    platform::LogCapture log;
    const cv::Mat result = extractor.preProcessImage(image, local, compressed, true);
    EXPECT_EQ(result.size(), cv::Size(640, 480));
    EXPECT_EQ(result.type(), CV_8UC3);
    EXPECT_TRUE(image.empty()) << "the keyframe's full image is released";
    EXPECT_TRUE(log.contains("Resized image 640 x 480"));

    const cv::Mat written = cv::imread(local);
    // The turn swaps the sides, 1280 x 720 becoming 720 x 1280, and the reduced file has a tenth
    // of each turned side, 72 x 128.
    ASSERT_EQ(written.size(), cv::Size(720, 1280));
    cv::Mat turned;
    cv::rotate(original, turned, cv::ROTATE_90_CLOCKWISE);
    // The L1 norm sums over pixels and channels, so dividing by the pixel count and by 3 gives the
    // mean error per channel in grey levels. A limit of 2 leaves room for JPEG loss, while a turn
    // the other way would reverse both ramps and give an error of about (127 + 127 + 0) / 3 = 85.
    EXPECT_LT(cv::norm(written, turned, cv::NORM_L1) / turned.total() / 3, 2.0) << "turned clockwise";
    const cv::Mat reduced = cv::imread(compressed);
    ASSERT_EQ(reduced.size(), cv::Size(72, 128));
    cv::Mat tenth;
    cv::resize(turned, tenth, {72, 128}, 0, 0, cv::INTER_LINEAR);
    EXPECT_LT(cv::norm(reduced, tenth, cv::NORM_L1) / tenth.total() / 3, 4.0);
    // Quality 50 against the default 95: the reduced file is much smaller than the same picture at 95.
    std::vector<uchar> at95;
    cv::imencode(".jpg", tenth, at95);
    EXPECT_LT(streamtest::fileBytes(compressed).size(), at95.size() * 3 / 4);

    // The third argument selects grey output: the same extractor gave CV_8UC3 with false and must
    // give one channel once it is true.
    extractor.setImgSize(64, 48, true);
    cv::Mat again = original.clone();
    EXPECT_EQ(extractor.preProcessImage(again, "", "", false).type(), CV_8UC1);
}

// Turning a square image in place would write the pixels that the intake's frame and the stored keyframe
// share.
TEST(PreProcessTest, NeverWritesThePixelsItWasGiven) {
    FeatureExtractor extractor;
    cv::Mat shared = noise({720, 720});
    const cv::Mat before = shared.clone();
    // Assigning a Mat copies only its header, so keyframe and shared point at one buffer. The
    // square size matters: a turned 1280 x 720 image needs a buffer of another shape, but a turned
    // 720 x 720 one fits the buffer it came from, and OpenCV reuses an output that already has the
    // right size and type.
    cv::Mat keyframe = shared;
    extractor.preProcessImage(keyframe, "", "", true);
    EXPECT_EQ(cv::norm(shared, before, cv::NORM_INF), 0.0);
}

TEST(PreProcessTest, AnEmptyImageGivesNothing) {
    FeatureExtractor extractor;
    platform::LogCapture log;
    cv::Mat empty;
    EXPECT_TRUE(extractor.preProcessImage(empty, "a.jpg", "b.jpg", true).empty());
    EXPECT_TRUE(log.contains("Image is empty"));
}

TEST(PreProcessTest, AFileThatCannotBeWrittenIsReportedOnceWith405) {
    streamtest::ScratchDir dir;
    FeatureExtractor extractor;
    extractor.setErrorCallback(onError);
    // g_errors outlives a single test, so codes left by an earlier one would break the exact
    // comparison below.
    g_errors.clear();
    cv::Mat image = noise({320, 240});
    platform::LogCapture log;
    // The test never creates the directory "missing", so neither the keyframe nor its reduced copy
    // can be written.
    const cv::Mat result =
        extractor.preProcessImage(image, dir / "missing/keyframe_1.jpg", dir / "missing/keyframe_1_c.jpg", false);
    // With no setImgSize call before it, the 320 x 240 input still comes back resized, to 240 x
    // 360, so the failed write does not cut the processing short.
    EXPECT_EQ(result.size(), cv::Size(240, 360)) << "extraction goes on";
    // Comparing the whole vector checks the count as well as the code: a report for each of the
    // two files would give {405, 405}.
    EXPECT_EQ(g_errors, std::vector<int>{405});
    EXPECT_TRUE(log.contains("failed to write keyframe image " + (dir / "missing/keyframe_1.jpg")));
}

TEST(BaseExtractorTest, FindsOrbFeaturesAndDrawsThem) {
    FeatureExtractor extractor;
    EXPECT_EQ(extractor.getXFeature(), nullptr);
    // The ramps alone are too smooth to offer corners; the noise at a quarter of its strength
    // supplies them.
    const cv::Mat image = ramps({320, 240}) + noise({320, 240}) / 4;
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    extractor.detectAndCompute(image, keypoints, descriptors);
    ASSERT_FALSE(keypoints.empty());
    // 500 is ORB's default limit on features. Its descriptors take 32 bytes each, and cv::Size is
    // columns by rows, hence 32 by the number of keypoints below.
    EXPECT_LE(keypoints.size(), 500u);
    EXPECT_EQ(descriptors.size(), cv::Size(32, int(keypoints.size())));
    EXPECT_EQ(descriptors.type(), CV_8UC1);
    cv::Mat drawn;
    extractor.drawKeypoints(image, keypoints, drawn);
    EXPECT_EQ(drawn.size(), image.size());
    EXPECT_GT(cv::norm(drawn, image, cv::NORM_L1), 0.0);
}

TEST(ScaleKeypointsTest, ScalesToTheDisplayedFullResolution) {
    FeatureExtractor extractor;
    extractor.setImgSize(640, 480, false);
    std::vector<cv::KeyPoint> keypoints{{cv::Point2f(640, 480), 8.f}, {cv::Point2f(10, 3), 2.f}};
    // The same vector is input and output, so the scaling has to work in place.
    extractor.scaleKeypoints({640, 480}, {720, 1280}, keypoints, keypoints);
    EXPECT_FLOAT_EQ(keypoints[0].pt.x, 720.f);
    EXPECT_FLOAT_EQ(keypoints[0].pt.y, 1280.f);
    // A keypoint has one size but two scale factors, so their mean is used: (1.125 + 2.667) / 2 =
    // 1.896, which turns 8 into about 15.17. Positions use each factor separately: (10, 3) becomes
    // (11.25, 8).
    EXPECT_FLOAT_EQ(keypoints[0].size, 8.f * (720.0 / 640 + 1280.0 / 480) / 2);
    EXPECT_FLOAT_EQ(keypoints[1].pt.x, 11.25f);
    EXPECT_FLOAT_EQ(keypoints[1].pt.y, 8.f);
}

// Records the bands it is given and answers a keypoint at each band's origin, and one at `shared` (image
// coordinates) in every band that holds it, with descriptors naming the band.
class BandRecorder : public FeatureExtractor {
public:
    // The default point has negative coordinates and so lies outside every band, which leaves
    // exactly one keypoint per band.
    explicit BandRecorder(cv::Point2f sharedPoint = {-100.f, -100.f}) : shared(sharedPoint) {}

    void detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors) override {
        cv::Size whole;
        cv::Point offset;
        // locateROI finds the band's place in the full image, which works only while the band is a
        // view into it. A cloned band would report offset (0, 0).
        image.locateROI(whole, offset);
        bands.emplace_back(offset, image.size());
        keypoints = {cv::KeyPoint(0.f, 0.f, 1.f)};
        // Keypoints are answered in the band's own coordinates, as a real detector would give
        // them, so the tiling code has to add the offset back.
        const cv::Point2f local = shared - cv::Point2f(offset);
        if (cv::Rect2f(0, 0, float(image.cols), float(image.rows)).contains(local)) keypoints.emplace_back(local, 1.f);
        // The band was recorded before this line, so the numbering starts at 1 for the first band,
        // and both rows of a band carry the same number.
        descriptors = cv::Mat(int(keypoints.size()), 1, CV_32F, cv::Scalar(float(bands.size())));
    }

    cv::Point2f shared;
    std::vector<cv::Rect> bands;
};

TEST(TilingTest, CoversA4097WideImageWithFourBands) {
    BandRecorder extractor;
    const cv::Mat image(100, 4097, CV_8UC1, cv::Scalar(0));
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    // The band length is (4097 + 2 x 256) / 3 = 1536 after truncation and the step is 1536 - 256 =
    // 1280. Bands start at 0, 1280, 2560 and 3840, and the last is cut to 4097 - 3840 = 257
    // columns, so asking for 3 tiles gives 4 bands.
    extractor.processImageInTiles(image, keypoints, descriptors, 3, 256, 720, 1280, false);
    const std::vector<cv::Rect> expected{
        {0, 0, 1536, 100}, {1280, 0, 1536, 100}, {2560, 0, 1536, 100}, {3840, 0, 257, 100}};
    EXPECT_EQ(extractor.bands, expected);
    ASSERT_EQ(keypoints.size(), 4u);
    ASSERT_EQ(descriptors.rows, 4);
    EXPECT_EQ(keypoints[3].pt, cv::Point2f(3840, 0));
    EXPECT_EQ(descriptors.at<float>(3), 4.f);
}

// 1000 rows in 2 tiles overlapping by 100: T = 550, bands at 0 and 450, and the rest from 900 (as for
// 4097 columns). A point in an overlap is found by both bands and kept once, with the first band's
// descriptor; descriptor rows stay with their keypoints.
TEST(TilingTest, SplitsDownTheImageWhenVerticalAndDropsOverlapDuplicates) {
    BandRecorder extractor({20.f, 500.f});
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    // The pixels can stay unset because BandRecorder reads only the geometry of its bands.
    extractor.processImageInTiles(cv::Mat(1000, 50, CV_8UC1), keypoints, descriptors, 2, 100, 0, 0, true);
    EXPECT_EQ(extractor.bands, (std::vector<cv::Rect>{{0, 0, 50, 550}, {0, 450, 50, 550}, {0, 900, 50, 100}}));
    // The point at row 500 lies in rows 0 to 549 and 450 to 999. The bands answer it as (20, 500)
    // and (20, 50), which meet at the same place once the offsets are added. Five descriptor rows
    // 1, 1, 2, 2, 3 go in, and the second 2 is dropped with its keypoint.
    const std::vector<cv::Point2f> expected{{0, 0}, {20, 500}, {0, 450}, {0, 900}};
    ASSERT_EQ(keypoints.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(keypoints[i].pt, expected[i]) << i;
    EXPECT_EQ(std::vector<float>(descriptors.begin<float>(), descriptors.end<float>()),
              (std::vector<float>{1.f, 1.f, 2.f, 3.f}));
}

TEST(TilingTest, GivesNothingWhenTheBandsCannotAdvance) {
    BandRecorder extractor;
    // The outputs start filled, so the checks below show that they are cleared and not merely left
    // alone.
    std::vector<cv::KeyPoint> keypoints{cv::KeyPoint(1.f, 1.f, 1.f)};
    cv::Mat descriptors(1, 1, CV_32F);
    // T = (300 + 2 x 300) / 3 = 300 = overlap.
    extractor.processImageInTiles(cv::Mat(10, 300, CV_8UC1), keypoints, descriptors, 3, 300, 0, 0, false);
    EXPECT_TRUE(keypoints.empty());
    EXPECT_TRUE(descriptors.empty());
    EXPECT_TRUE(extractor.bands.empty());
    extractor.processImageInTiles(cv::Mat(10, 300, CV_8UC1), keypoints, descriptors, 0, 10, 0, 0, false);
    extractor.processImageInTiles(cv::Mat(10, 300, CV_8UC1), keypoints, descriptors, 3, -1, 0, 0, false);
    extractor.processImageInTiles(cv::Mat(), keypoints, descriptors, 3, 10, 0, 0, false);
    // The bands are never reset in this test, so this one check covers no tiles, a negative
    // overlap and an empty image together.
    EXPECT_TRUE(extractor.bands.empty());
}

TEST(DuplicateKeypointsTest, KeepsTheFirstOfPointsCloserThanTheRadius) {
    struct Case {
        float distance;
        size_t kept;
    };
    // The comparison is strict: points exactly 5 apart both stay.
    for (const Case c : {Case{4.9f, 1}, Case{5.0f, 2}, Case{0.f, 1}}) {
        // The sizes 1 and 2 tell the points apart, and descriptor rows {1, 2} and {3, 4} do the
        // same for the rows, so the checks show that the first of each survives.
        std::vector<cv::KeyPoint> keypoints{{cv::Point2f(100, 100), 1.f}, {cv::Point2f(100, 100 + c.distance), 2.f}};
        cv::Mat descriptors = (cv::Mat_<float>(2, 2) << 1, 2, 3, 4);
        FeatureExtractor::removeDuplicateKeypoints(keypoints, descriptors, 5.f);
        ASSERT_EQ(keypoints.size(), c.kept) << c.distance;
        ASSERT_EQ(descriptors.rows, int(c.kept)) << c.distance;
        EXPECT_EQ(keypoints[0].size, 1.f);
        EXPECT_EQ(descriptors.at<float>(0, 1), 2.f);
    }
    // A chain 4 apart: the second goes, so the third (8 from the first) stays.
    std::vector<cv::KeyPoint> chain{{cv::Point2f(0, 0), 1.f}, {cv::Point2f(4, 0), 1.f}, {cv::Point2f(8, 0), 1.f}};
    // Empty descriptors are accepted, and then only the keypoints are filtered.
    cv::Mat none;
    FeatureExtractor::removeDuplicateKeypoints(chain, none, 5.f);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1].pt, cv::Point2f(8, 0));
}

TEST(DuplicateKeypointsTest, GivesThePairwiseSweepsResult) {
    struct Case {
        int n;
        cv::Size2f extent;
        float radius;
    };
    // The layouts go from sparse to crowded: a wide image, a dense square, a line without height,
    // all points within about a thousandth of a pixel, a radius that spans most of the area, and a
    // strip a million wide with few points.
    const Case cases[] = {
        {3000, {4097, 480}, 5.f}, {3000, {200, 200}, 5.f}, {2000, {5000, 0}, 5.f},
        {2000, {0, 0}, 5.f},      {1000, {60, 60}, 40.f},  {500, {1e6f, 3}, 5.f},
    };
    for (const Case& c : cases) {
        cv::RNG rng(c.n);
        std::vector<cv::KeyPoint> keypoints;
        for (int i = 0; i < c.n; ++i) {
            // The small addition keeps the random range from being empty where an extent is 0. The
            // size holds the point's index, so comparing sizes later shows which points were kept
            // and in what order.
            keypoints.emplace_back(rng.uniform(0.f, c.extent.width + 1e-3f), rng.uniform(0.f, c.extent.height + 1e-3f),
                                   float(i));
        }
        keypoints.emplace_back(std::nanf(""), 3.f, -1.f);  // at no distance from anything: kept
        cv::Mat descriptors(int(keypoints.size()), 3, CV_32F);
        rng.fill(descriptors, cv::RNG::UNIFORM, 0, 1);

        std::vector<cv::KeyPoint> expected = keypoints;
        // Copying the vector copies the keypoints, but a copied Mat would share its rows with the
        // original, so the reference run needs a clone.
        cv::Mat expectedDescriptors = descriptors.clone();
        streamtest::removeDuplicatesPairwise(expected, expectedDescriptors, c.radius);
        FeatureExtractor::removeDuplicateKeypoints(keypoints, descriptors, c.radius);

        SCOPED_TRACE(std::to_string(c.n) + " points over " + std::to_string(c.extent.width) + " x " +
                     std::to_string(c.extent.height));
        ASSERT_EQ(keypoints.size(), expected.size());
        for (size_t i = 0; i < keypoints.size(); ++i) ASSERT_EQ(keypoints[i].size, expected[i].size) << i;
        EXPECT_EQ(cv::norm(descriptors, expectedDescriptors, cv::NORM_INF), 0.0);
    }
}

TEST(RatioTestMatchingTest, KeepsTheNearestWhenClearlyNearerThanTheSecond) {
    // Train rows at 0, 10 and 100 on one axis; each query's two nearest decide.
    const cv::Mat train = (cv::Mat_<float>(3, 1) << 0, 10, 100);
    const cv::Mat query = (cv::Mat_<float>(4, 1) << 1, 3.5f, 4.5f, 98);
    // "BruteForce" uses the Euclidean distance, which for one-column descriptors is just the
    // difference of the two numbers.
    auto matcher = cv::DescriptorMatcher::create("BruteForce");
    std::vector<cv::DMatch> matches;
    stitchsdk::matchWithRatioTest(*matcher, query, train, matches);
    // 1: 1 vs 9 kept; 3.5: 3.5 vs 6.5 = 0.54 kept; 4.5: 4.5 vs 5.5 = 0.82 dropped; 98: 2 vs 88 kept.
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].queryIdx, 0);
    EXPECT_EQ(matches[0].trainIdx, 0);
    EXPECT_EQ(matches[1].queryIdx, 1);
    EXPECT_EQ(matches[2].queryIdx, 3);
    EXPECT_EQ(matches[2].trainIdx, 2);

    // One train row: no second neighbour, no match.
    stitchsdk::matchWithRatioTest(*matcher, query, train.rowRange(0, 1), matches);
    EXPECT_TRUE(matches.empty());
    stitchsdk::matchWithRatioTest(*matcher, cv::Mat(), train, matches);
    EXPECT_TRUE(matches.empty());
}

TEST(LearnedFeaturesTest, WithoutModelsTheyThrowTheModelsMessages) {
    stitchsdk::XFeatureExtractor extractor;
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    // The inner catch checks the message and rethrows, so that EXPECT_THROW can still check the
    // type. No model object may be alive here, or the calls would run it and not throw.
    EXPECT_THROW(
        try {
            extractor.detectAndCompute(noise({64, 64}), keypoints, descriptors);
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "XFeature instance is not initialized");
            throw;
        },
        std::runtime_error);
    stitchsdk::LightglueMatcher matcher;
    std::vector<cv::DMatch> matches;
    EXPECT_THROW(
        try {
            matcher.match(descriptors, keypoints, descriptors, keypoints, {64, 64}, matches);
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Lightglue instance is not initialized");
            throw;
        },
        std::runtime_error);
}

TEST(LearnedFeaturesTest, XFeatureKeypointsAndDescriptorsFromItsOwnClone) {
    cvml::XFeature model(streamtest::modelPath(streamtest::kXFeatureModel).c_str());
    stitchsdk::XFeatureExtractor extractor;
    const cv::Mat image = noise({64, 48});
    std::vector<int> coordinates;
    std::vector<float> scores, values;
    // Running the model directly gives the reference. The extractor must return the same numbers,
    // repacked as keypoints and a descriptor matrix.
    ASSERT_EQ(model.infer(image, coordinates, scores, values), 0);

    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    extractor.detectAndCompute(image, keypoints, descriptors);
    ASSERT_EQ(keypoints.size(), 48u);
    ASSERT_EQ(descriptors.size(), cv::Size(64, 48));
    ASSERT_EQ(descriptors.type(), CV_32F);
    for (size_t i = 0; i < keypoints.size(); ++i) {
        // Coordinates arrive as a flat list of x, y pairs, so keypoint i sits at 2i and 2i + 1.
        EXPECT_EQ(keypoints[i].pt, cv::Point2f(float(coordinates[2 * i]), float(coordinates[2 * i + 1])));
        EXPECT_EQ(keypoints[i].size, 2.f);
        EXPECT_EQ(keypoints[i].angle, 0.f);
        EXPECT_EQ(keypoints[i].response, scores[i]);
    }
    // The flat values fill the matrix row by row: 48 keypoints of 64 floats, 3072 in all.
    EXPECT_EQ(std::vector<float>(descriptors.begin<float>(), descriptors.end<float>()), values);
}

// After a release and a new load (possibly at the same address), the extractor and the matcher run the
// new model, not a clone of the old one: broken variants make the difference visible.
TEST(LearnedFeaturesTest, TheClonesFollowThePublishedModel) {
    const cv::Mat image = noise({64, 64});
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    stitchsdk::XFeatureExtractor extractor;
    stitchsdk::LightglueMatcher matcher;
    matcher.setMatchThreshold(0.6f);
    std::vector<cv::DMatch> matches;
    {
        // Both models live only to the end of this block, while the extractor and the matcher
        // outlive them and must notice the change.
        cvml::XFeature good(streamtest::modelPath(streamtest::kXFeatureModel).c_str());
        cvml::Lightglue goodMatcher(streamtest::modelPath(streamtest::kLightglueModel).c_str());
        extractor.detectAndCompute(image, keypoints, descriptors);
        EXPECT_EQ(keypoints.size(), 64u);
        matcher.match(descriptors, keypoints, descriptors, keypoints, image.size(), matches);
        EXPECT_EQ(matches.size(), 64u) << "an image matched with itself";
    }
    auto narrow = std::make_unique<cvml::XFeature>(streamtest::modelPath("xfeat_descriptor_width_32.onnx").c_str());
    auto outOfRange =
        std::make_unique<cvml::Lightglue>(streamtest::modelPath("lighterglue_indices_out_of_range.onnx").c_str());
    // Separate outputs keep the good keypoints and descriptors intact for the matcher call below.
    // With the same inputs that gave 64 matches, only the model can explain an empty result.
    std::vector<cv::KeyPoint> again;
    cv::Mat againDescriptors;
    EXPECT_THROW(extractor.detectAndCompute(image, again, againDescriptors), std::runtime_error);
    matcher.match(descriptors, keypoints, descriptors, keypoints, image.size(), matches);
    EXPECT_TRUE(matches.empty()) << "the new model's indices are all out of range";
}

// A pair the test matcher scores s is kept above a threshold below s and dropped at exactly s.
TEST(LearnedFeaturesTest, LightglueKeepsScoresStrictlyAboveTheThreshold) {
    cvml::Lightglue model(streamtest::modelPath(streamtest::kLightglueModel).c_str());
    cv::Mat descriptors(3, 64, CV_32F);
    cv::RNG(9).fill(descriptors, cv::RNG::NORMAL, 0, 1);
    // Each row is scaled to unit length, so the mixed row below differs from the others in
    // direction and not in magnitude.
    for (int i = 0; i < 3; ++i) cv::normalize(descriptors.row(i), descriptors.row(i));
    cv::Mat other = descriptors.clone();
    // Assigning an expression to row(2) writes into the storage of other, which is why that matrix
    // is a clone: descriptors must keep its own row.
    other.row(2) = descriptors.row(2) * 0.7 + descriptors.row(1) * 0.3;  // a less certain pair
    cv::normalize(other.row(2), other.row(2));
    const std::vector<cv::KeyPoint> keypoints{{1, 1, 2}, {5, 5, 2}, {9, 9, 2}};
    stitchsdk::LightglueMatcher matcher;
    matcher.setMatchThreshold(0.f);
    std::vector<cv::DMatch> all;
    matcher.match(descriptors, keypoints, other, keypoints, {16, 16}, all);
    ASSERT_FALSE(all.empty());
    // The distance field carries the matcher's score, where higher is better, so the minimum is
    // the weakest pair and not the best one.
    const cv::DMatch weakest =
        *std::min_element(all.begin(), all.end(), [](auto& a, auto& b) { return a.distance < b.distance; });
    matcher.setMatchThreshold(weakest.distance);
    std::vector<cv::DMatch> kept;
    matcher.match(descriptors, keypoints, other, keypoints, {16, 16}, kept);
    EXPECT_EQ(kept.size(), all.size() - 1);
    for (const cv::DMatch& m : kept) EXPECT_GT(m.distance, weakest.distance);
    // nextafter gives the closest float below the score, the smallest step down that must bring
    // the pair back.
    matcher.setMatchThreshold(std::nextafter(weakest.distance, 0.f));
    matcher.match(descriptors, keypoints, other, keypoints, {16, 16}, kept);
    EXPECT_EQ(kept.size(), all.size());
}

}  // namespace
