// Pair processing without a stitch thread: the transform rule and estimator, consecutive keyframes of a
// simulated sweep matched through processFramePair (SIFT with the ratio-test brute-force matcher, and the
// XFeat and LightGlue test models) against the simulator's truth, the learned pair on a picture and its
// exactly shifted copy, and pairs that cannot be matched.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "models/lightglue.h"
#include "models/xfeature.h"
#include "platform/log_capture.h"
#include "stitch/frame_conversion.h"
#include "stitch/pair_transform.h"
#include "stitch/stitcher.h"
#include "stream_test_support.h"
#include "sweep_feed.h"

namespace {

using stitchsdk::Frame;
using stitchsdk::FramePair;
using stitchsdk::PairModel;
using stitchsdk::Stitcher;

void onReset() {}
void onResult(StitchOutput*) {}
void onError(ErrorCode) {}

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PairTransformTest, ChoosesBetweenAffineAndHomographyByTheRule) {
    struct Case {
        double affine_error, homography_error;
        bool affine_found, homography_found;
        PairModel expected;
    };
    const Case cases[] = {
        {20, 30, true, true, PairModel::Affine},        // clearly better and above the floor
        {10, 30, true, true, PairModel::Homography},    // better, but within the floor
        {15, 30, true, true, PairModel::Homography},    // the floor itself
        {28.6, 30, true, true, PairModel::Homography},  // not below 0.95 x 30 = 28.5
        {28.4, 30, true, true, PairModel::Affine},
        {5, kInf, true, false, PairModel::Affine},  // the homography failed: the affine model alone
        {kInf, 3, false, true, PairModel::Homography},
        {kInf, kInf, false, false, PairModel::None},
    };
    streamtest::DebugLogging debug;
    for (const Case& c : cases) {
        platform::LogCapture log;
        EXPECT_EQ(stitchsdk::choosePairModel(c.affine_error, c.homography_error, c.affine_found, c.homography_found),
                  c.expected)
            << c.affine_error << " / " << c.homography_error;
        EXPECT_EQ(log.contains("Using affine transformation with reprojection error"),
                  c.expected == PairModel::Affine && c.homography_found)
            << c.affine_error << " / " << c.homography_error;
    }
}

// Points on a grid, and the same points through `m`, with every fifth one moved far away.
void gridThrough(const cv::Matx33d& m, std::vector<cv::Point2f>& src, std::vector<cv::Point2f>& dst,
                 int outlier_every) {
    cv::RNG rng(3);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            const cv::Point2f p(40.f * x + rng.uniform(0.f, 10.f), 50.f * y + rng.uniform(0.f, 10.f));
            cv::Vec3d q = m * cv::Vec3d(p.x, p.y, 1);
            src.push_back(p);
            dst.emplace_back(float(q[0] / q[2]), float(q[1] / q[2]));
            if (outlier_every > 0 && src.size() % size_t(outlier_every) == 0) dst.back() += cv::Point2f(300, -200);
        }
    }
}

TEST(PairTransformTest, EstimatesTheTransformOrNothing) {
    cv::Mat H, mask;
    const std::vector<cv::Point2f> three{{0, 0}, {10, 0}, {0, 10}};
    stitchsdk::estimatePairTransform(three, three, H, mask);
    EXPECT_TRUE(H.empty()) << "three points give nothing";

    // A perspective pair with a fifth of the matches wrong: the homography, its inliers marked 1.
    const cv::Matx33d truth(1.1, 0.05, -120, 0.02, 1.05, 8, 2e-4, 1e-5, 1);
    std::vector<cv::Point2f> src, dst;
    gridThrough(truth, src, dst, 5);
    stitchsdk::estimatePairTransform(src, dst, H, mask);
    ASSERT_EQ(H.size(), cv::Size(3, 3));
    ASSERT_EQ(mask.total(), src.size());
    for (size_t i = 0; i < src.size(); ++i) EXPECT_EQ(mask.at<uchar>(int(i)) == 1, (i + 1) % 5 != 0) << i;
    const cv::Matx33d found = cv::Matx33d(H) * (1 / H.at<double>(2, 2));
    for (const cv::Point2f& p : {cv::Point2f(0, 0), cv::Point2f(500, 0), cv::Point2f(500, 500)}) {
        const cv::Vec3d a = found * cv::Vec3d(p.x, p.y, 1), b = truth * cv::Vec3d(p.x, p.y, 1);
        EXPECT_LT(cv::norm(cv::Point2d(a[0] / a[2], a[1] / a[2]) - cv::Point2d(b[0] / b[2], b[1] / b[2])), 0.5);
    }
}

// An engine that is never started: processFramePair runs on the test's thread.
std::unique_ptr<Stitcher> engine(const nlohmann::json& config, const std::string& dir) {
    const std::string text = config.dump();
    return std::make_unique<Stitcher>(text.data(), text.size(), dir.c_str(), onReset, onResult, onError);
}

// Sweep frame `index` as a stored keyframe: converted, with its index and file paths.
Frame keyframe(streamtest::SweepFeed& feed, int index, const std::string& dir) {
    FrameDataInput input = feed.input(index);
    Frame frame;
    EXPECT_EQ(stitchsdk::convertFrameDataInputToFrame(&input, frame), 0);
    frame.index = index;
    frame.is_keyframe = true;
    frame.local_path = dir + "/keyframe_" + std::to_string(index) + ".jpg";
    frame.compressed_path = dir + "/keyframe_" + std::to_string(index) + "_compressed_.jpg";
    return frame;
}

// Where the pair's homography puts the newer keyframe's corners, against the truth.
void expectAgreesWithTruth(const streamtest::SweepFeed& feed, const FramePair& pair, double tolerance) {
    SCOPED_TRACE("keyframes " + std::to_string(pair.src_frame->index) + " -> " + std::to_string(pair.dst_frame->index));
    ASSERT_TRUE(pair.valid);
    ASSERT_EQ(pair.homography.type(), CV_32F);
    EXPECT_GE(pair.num_matches, 20);
    // Shelves repeat their products: some matches pair look-alikes.
    EXPECT_GT(pair.num_inliers, pair.num_matches / 3);
    const cv::Matx33d H(cv::Matx33f(pair.homography.ptr<float>()));
    const cv::Matx33d truth = feed.displayedHomography(pair.src_frame->index, pair.dst_frame->index);
    EXPECT_EQ(pair.direction, H(0, 2) > 0 ? 1 : 2);
    const cv::Size size = stitchsdk::displayedSize(*pair.src_frame);
    for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(size.width, 0),
                                     cv::Point2d(size.width, size.height), cv::Point2d(0, size.height)}) {
        EXPECT_LT(cv::norm(sim::mapPoint(H, corner) - sim::mapPoint(truth, corner)), tolerance) << "corner " << corner;
    }
}

// 1280 x 720 frames at orientation 90 with a typical tremor, 640 x 480 feature images, a keyframe every
// ninth frame (0.3 s). Each keyframe's features are computed once: as the newer frame of one pair, then
// reused as the older frame of the next.
TEST(PairProcessingTest, SiftAndTheRatioTestMatchConsecutiveKeyframes) {
    streamtest::SweepFeed feed(sim::makeSweep(streamtest::sweepSettings(90, true, 28), streamtest::shelfScene()));
    streamtest::ScratchDir dir;
    const auto stitcher = engine(streamtest::validConfig(), dir / "out");
    std::vector<Frame> keyframes;
    for (int index = 0; index < feed.frameCount(); index += 9) keyframes.push_back(keyframe(feed, index, dir / "out"));
    for (size_t k = 1; k < keyframes.size(); ++k) {
        FramePair pair(&keyframes[k], &keyframes[k - 1]);
        streamtest::DebugLogging debug;
        platform::LogCapture log;
        ASSERT_EQ(stitcher->processFramePair(pair), 0);
        EXPECT_TRUE(log.contains("frame pair added, src_frame.index: " + std::to_string(keyframes[k].index) +
                                 ", dst_frame.index: " + std::to_string(keyframes[k - 1].index)));
        EXPECT_TRUE(log.contains("match size inliers size: "));
        expectAgreesWithTruth(feed, pair, 4.0);
        EXPECT_TRUE(keyframes[k].features_ready);
        EXPECT_TRUE(keyframes[k].image.empty()) << "the full image is released once the files are written";
        EXPECT_EQ(keyframes[k].feature_image.size(), cv::Size(640, 480));
        EXPECT_FALSE(cv::imread(keyframes[k].local_path).empty());
        EXPECT_EQ(cv::imread(keyframes[k].compressed_path).size(), cv::Size(72, 128));
        size_t preprocessed = 0;
        for (const auto& entry : log.entries())
            preprocessed += entry.message.find("Resized image") != std::string::npos;
        EXPECT_EQ(preprocessed, k == 1 ? 2u : 1u) << "the older keyframe's features are reused";
    }
}

nlohmann::json learnedConfig(int feature_width, int feature_height) {
    nlohmann::json config = streamtest::validConfig();
    config["feature_detector_type"] = "XFEATURE";
    config["feature_matcher_type"] = "LIGHTGLUE";
    config["thresh_score"] = 0.6;
    config["feature_width"] = feature_width;
    config["feature_height"] = feature_height;
    return config;
}

class LearnedPairTest : public ::testing::Test {
protected:
    cvml::XFeature keypoint_model{streamtest::modelPath(streamtest::kXFeatureModel).c_str()};
    cvml::Lightglue matcher_model{streamtest::modelPath(streamtest::kLightglueModel).c_str()};
    streamtest::ScratchDir dir;
};

// The test keypoint model answers a grid of 8 x 8 cells with their normalised patches, and the test
// matcher pairs mutual nearest descriptors: they match a picture moved by whole cells. A steady sweep moves
// 24 displayed pixels every second frame; a 240-column feature image (a third of the 720 displayed
// columns) turns that into one cell.
TEST_F(LearnedPairTest, XFeatAndLightGlueMatchConsecutiveKeyframes) {
    streamtest::SweepFeed feed(sim::makeSweep(streamtest::sweepSettings(90, false, 9), streamtest::shelfScene()));
    const auto stitcher = engine(learnedConfig(240, 320), dir / "out");
    std::vector<Frame> keyframes;
    for (int index = 0; index < feed.frameCount(); index += 2) keyframes.push_back(keyframe(feed, index, dir / "out"));
    for (size_t k = 1; k < keyframes.size(); ++k) {
        FramePair pair(&keyframes[k], &keyframes[k - 1]);
        ASSERT_EQ(stitcher->processFramePair(pair), 0);
        expectAgreesWithTruth(feed, pair, 4.0);
    }
}

// Random grey levels, 8-bit BGR.
cv::Mat noisePicture(cv::Size size) {
    cv::Mat grey(size, CV_8U);
    cv::RNG(11).fill(grey, cv::RNG::UNIFORM, 0, 256);
    cv::Mat bgr;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

Frame pictureFrame(const cv::Mat& bgr, int index, const std::string& dir) {
    Frame frame;
    frame.image = bgr;
    frame.width = bgr.cols;
    frame.height = bgr.rows;
    frame.index = index;
    frame.local_path = dir + "/keyframe_" + std::to_string(index) + ".jpg";
    frame.compressed_path = dir + "/keyframe_" + std::to_string(index) + "_compressed_.jpg";
    return frame;
}

// A picture and its copy moved by (16, 8) pixels, two cells right and one down, at a feature size equal to
// the picture's: every inlier match is moved by exactly that, and so is the pair's homography.
TEST_F(LearnedPairTest, APictureAndItsShiftedCopyGiveExactlyThatTranslation) {
    const cv::Size size(320, 240);
    const cv::Mat scene = noisePicture({size.width + 32, size.height + 16});
    Frame older = pictureFrame(scene(cv::Rect(cv::Point(0, 0), size)).clone(), 0, dir / "out");
    Frame newer = pictureFrame(scene(cv::Rect(cv::Point(16, 8), size)).clone(), 1, dir / "out");
    const auto stitcher = engine(learnedConfig(size.width, size.height), dir / "out");
    FramePair pair(&newer, &older);
    ASSERT_EQ(stitcher->processFramePair(pair), 0);
    ASSERT_TRUE(pair.valid);
    ASSERT_GT(pair.num_inliers, 1000);
    const cv::Matx33f H(pair.homography.ptr<float>());
    const cv::Matx33f translation(1, 0, 16, 0, 1, 8, 0, 0, 1);
    EXPECT_LT(cv::norm(H - translation, cv::NORM_INF), 1e-3) << cv::Mat(H);
    EXPECT_EQ(pair.direction, 1);
    int exact = 0;
    for (size_t i = 0; i < pair.src_points.size(); ++i) {
        exact += pair.dst_points[i] - pair.src_points[i] == cv::Point2f(16, 8);
    }
    EXPECT_GE(exact, pair.num_inliers);
}

TEST_F(LearnedPairTest, APairWithoutFeaturesIsRejected) {
    const auto stitcher = engine(learnedConfig(320, 240), dir / "out");
    Frame older = pictureFrame(noisePicture({320, 240}), 0, dir / "out");
    Frame flat = pictureFrame(cv::Mat(240, 320, CV_8UC3, cv::Scalar(90, 90, 90)), 1, dir / "out");
    FramePair pair(&flat, &older);
    platform::LogCapture log;
    EXPECT_EQ(stitcher->processFramePair(pair), 1);
    EXPECT_FALSE(pair.valid);
    EXPECT_TRUE(log.contains("Error: findHomography failed"));
}

// Without a published keypoint model the extractor throws: logged, and the pair has nothing to match.
TEST(PairProcessingTest, AnExtractorFailureIsLoggedAndThePairRejected) {
    streamtest::ScratchDir dir;
    const auto stitcher = engine(learnedConfig(320, 240), dir / "out");
    Frame older = pictureFrame(noisePicture({320, 240}), 0, dir / "out");
    Frame newer = pictureFrame(noisePicture({320, 240}), 1, dir / "out");
    FramePair pair(&newer, &older);
    platform::LogCapture log;
    EXPECT_EQ(stitcher->processFramePair(pair), 1);
    EXPECT_TRUE(log.contains("Waring: feature_detector detectAndCompute failed, XFeature instance is not initialized"));
    EXPECT_TRUE(log.contains("Waring: lightglue_matcher match failed"));
    EXPECT_TRUE(log.contains("Error: findHomography failed"));
    EXPECT_FALSE(cv::imread(newer.local_path).empty()) << "the files were written before the extraction failed";
}

// The matcher answers indices past the second image's keypoints: those matches are dropped.
TEST(PairProcessingTest, MatchesNamingNoKeypointAreDropped) {
    cvml::XFeature keypoint_model(streamtest::modelPath(streamtest::kXFeatureModel).c_str());
    cvml::Lightglue matcher_model(streamtest::modelPath("lighterglue_indices_out_of_range.onnx").c_str());
    streamtest::ScratchDir dir;
    const auto stitcher = engine(learnedConfig(320, 240), dir / "out");
    const cv::Mat picture = noisePicture({320, 240});
    Frame older = pictureFrame(picture.clone(), 0, dir / "out");
    Frame newer = pictureFrame(picture.clone(), 1, dir / "out");
    FramePair pair(&newer, &older);
    EXPECT_EQ(stitcher->processFramePair(pair), 1);
    EXPECT_TRUE(pair.src_points.empty());
}

}  // namespace
