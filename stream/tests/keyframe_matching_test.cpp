// Consecutive keyframes chosen by intake on a simulated sweep, pre-processed, extracted, scaled and
// matched as the stitch thread does it (SIFT with the ratio-test brute-force matcher, and the XFeat and
// LightGlue test models); the homography fitted to the matches must agree with the simulator's truth.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include "image_features/brute_force_matching.h"
#include "image_features/lightglue_matcher.h"
#include "image_features/sift_extractor.h"
#include "image_features/xfeature_extractor.h"
#include "models/lightglue.h"
#include "models/xfeature.h"
#include "stitch/frame_conversion.h"
#include "stitcher_test_seam.h"
#include "stream_test_support.h"
#include "sweep_feed.h"

namespace {

using stitchsdk::Frame;
using stitchsdk::Stitcher;
using stitchsdk::StitcherTestSeam;

void onReset() {}
void onResult(StitchOutput*) {}
void onError(ErrorCode) {}

struct Features {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
};

// What pair processing does to a keyframe: pre-process (writing its files), extract, scale to the
// displayed full resolution.
Features extract(stitchsdk::FeatureExtractor& extractor, Frame keyframe) {
    Features f;
    const cv::Mat featureImage = extractor.preProcessImage(keyframe.image, keyframe.local_path,
                                                           keyframe.compressed_path, keyframe.orientation == 90);
    extractor.detectAndCompute(featureImage, f.keypoints, f.descriptors);
    extractor.scaleKeypoints(featureImage.size(), stitchsdk::displayedSize(keyframe), f.keypoints, f.keypoints);
    return f;
}

// The keyframes intake stores over the first `frames` frames of the sweep.
std::vector<Frame> keyframesOf(streamtest::SweepFeed& feed, const nlohmann::json& config, const std::string& dir) {
    const std::string text = config.dump();
    Stitcher engine(text.data(), text.size(), dir.c_str(), onReset, onResult, onError);
    StitcherTestSeam::markStarted(engine);
    FrameDataOutput output{};
    for (int i = 0; i < feed.frameCount(); ++i) {
        FrameDataInput input = feed.input(i);
        engine.processFrame(&input, &output);
    }
    FrameOutput_Free(&output);
    return StitcherTestSeam::keyframes(engine);
}

// Fits the homography from the newer keyframe's matched points to the older's and compares where it
// puts the newer keyframe's corners with where the truth puts them.
void expectAgreesWithTruth(const streamtest::SweepFeed& feed, const Frame& newer, const Frame& older,
                           const Features& src, const Features& dst, const std::vector<cv::DMatch>& matches) {
    SCOPED_TRACE("keyframes " + std::to_string(newer.index) + " -> " + std::to_string(older.index));
    std::vector<cv::Point2f> srcPoints, dstPoints;
    for (const cv::DMatch& m : matches) {
        srcPoints.push_back(src.keypoints[m.queryIdx].pt);
        dstPoints.push_back(dst.keypoints[m.trainIdx].pt);
    }
    ASSERT_GE(matches.size(), 20u);
    cv::Mat inliers;
    const cv::Mat H = cv::findHomography(srcPoints, dstPoints, cv::RANSAC, 5.0, inliers);
    ASSERT_FALSE(H.empty());
    // Shelves repeat their products: some matches pair look-alikes.
    EXPECT_GT(cv::countNonZero(inliers), int(matches.size() / 3));
    const cv::Matx33d truth = feed.displayedHomography(newer.index, older.index);
    const cv::Size size = stitchsdk::displayedSize(newer);
    for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(size.width, 0),
                                     cv::Point2d(size.width, size.height), cv::Point2d(0, size.height)}) {
        const cv::Point2d fitted = sim::mapPoint(cv::Matx33d(H), corner);
        const cv::Point2d expected = sim::mapPoint(truth, corner);
        EXPECT_LT(cv::norm(fitted - expected), 4.0) << "corner " << corner;
    }
}

// 1280 x 720 frames at orientation 90 with a typical tremor, 640 x 480 feature images.
TEST(KeyframeMatchingTest, SiftAndTheRatioTestMatchConsecutiveKeyframes) {
    streamtest::SweepFeed feed(sim::makeSweep(streamtest::sweepSettings(90, true, 31), streamtest::shelfScene()));
    streamtest::ScratchDir dir;
    const std::vector<Frame> keyframes = keyframesOf(feed, streamtest::validConfig(), dir / "out");
    ASSERT_GE(keyframes.size(), 3u);

    stitchsdk::SIFTExtractor extractor;
    extractor.setImgSize(640, 480, false);
    auto matcher = cv::DescriptorMatcher::create("BruteForce");
    Features older = extract(extractor, keyframes[0]);
    for (size_t k = 1; k < keyframes.size(); ++k) {
        const Features newer = extract(extractor, keyframes[k]);
        std::vector<cv::DMatch> matches;
        stitchsdk::matchWithRatioTest(*matcher, newer.descriptors, older.descriptors, matches);
        expectAgreesWithTruth(feed, keyframes[k], keyframes[k - 1], newer, older, matches);
        older = newer;
    }
}

// The test keypoint model answers a grid of 8 x 8 cells with their normalised patches, and the test
// matcher pairs mutual nearest descriptors: they match a picture moved by whole cells. Keyframes every
// second frame of a steady sweep move 24 displayed pixels; a 240-column feature image (a third of the
// 720 displayed columns) turns that into one cell.
TEST(KeyframeMatchingTest, TheLearnedModelsMatchConsecutiveKeyframes) {
    cvml::XFeature keypointModel(streamtest::modelPath(streamtest::kXFeatureModel).c_str());
    cvml::Lightglue matcherModel(streamtest::modelPath(streamtest::kLightglueModel).c_str());
    streamtest::SweepFeed feed(sim::makeSweep(streamtest::sweepSettings(90, false, 9), streamtest::shelfScene()));
    nlohmann::json config = streamtest::validConfig();
    config["key_frame_sep"] = 50;
    streamtest::ScratchDir dir;
    const std::vector<Frame> keyframes = keyframesOf(feed, config, dir / "out");
    ASSERT_EQ(keyframes.size(), 5u);
    for (size_t k = 0; k < keyframes.size(); ++k) ASSERT_EQ(keyframes[k].index, int(2 * k));

    stitchsdk::XFeatureExtractor extractor;
    extractor.setImgSize(240, 320, false);
    stitchsdk::LightglueMatcher matcher;
    matcher.setMatchThreshold(0.6f);
    Features older = extract(extractor, keyframes[0]);
    for (size_t k = 1; k < keyframes.size(); ++k) {
        const Features newer = extract(extractor, keyframes[k]);
        std::vector<cv::DMatch> matches;
        matcher.match(newer.descriptors, newer.keypoints, older.descriptors, older.keypoints,
                      stitchsdk::displayedSize(keyframes[k]), matches);
        expectAgreesWithTruth(feed, keyframes[k], keyframes[k - 1], newer, older, matches);
        older = newer;
    }
}

}  // namespace
