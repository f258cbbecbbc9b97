// What the engine keeps of a keyframe once the stitch thread is done with it: when both of its pairs are
// decided, its pixels and features are given back and only its files remain; the last keyframe's go before
// the assembly, which paints the panorama from the files. The stitch thread's work runs on the test's
// thread, so that the store can be read between its steps.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "platform/log_capture.h"
#include "sim/scoring.h"
#include "stitch/frame_conversion.h"
#include "stitcher_test_peer.h"
#include "stream_test_support.h"
#include "sweep_feed.h"

namespace {

using stitchsdk::Frame;
using stitchsdk::Stitcher;
using stitchsdk::StitcherTestPeer;

struct Delivered {
    int results = 0;
    std::vector<int> errors;
    std::vector<cv::Matx33d> homographies;
    std::string pano_path;
    cv::Size pano_size;
} g_delivered;

void onReset() {}
void onResult(StitchOutput* output) {
    ++g_delivered.results;
    g_delivered.homographies.clear();
    for (int k = 0; k < output->numImages; ++k) {
        g_delivered.homographies.push_back(cv::Matx33d(cv::Matx33f(output->homography + 9 * k)));
    }
    g_delivered.pano_path = output->panoPath;
    g_delivered.pano_size = {output->panoWidth, output->panoHeight};
}
void onError(ErrorCode code) {
    g_delivered.errors.push_back(code);
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Nothing of the frame's pixels or features is held any more (the keypoint lists' storage included).
bool released(const Frame& frame) {
    return frame.image.empty() && frame.feature_image.empty() && frame.flow_image.empty() &&
           frame.descriptors.empty() && frame.keypoints.capacity() == 0 && frame.flow_keypoints.capacity() == 0;
}

class KeyframeReleaseTest : public ::testing::Test {
protected:
    void SetUp() override { g_delivered = Delivered(); }

    // An engine whose intake takes keyframes with no stitch thread behind it; returns the frames kept.
    std::vector<int> feedWithoutThread(Stitcher& engine, streamtest::SweepFeed& feed) {
        StitcherTestPeer::takeKeyframesWithoutThread(engine);
        std::vector<int> keyframes;
        FrameDataOutput output{};
        for (int i = 0; i < feed.frameCount(); ++i) {
            FrameDataInput input = feed.input(i);
            EXPECT_EQ(engine.processFrame(&input, &output), 0) << "frame " << i;
            if (output.isKeyframe) keyframes.push_back(i);
        }
        FrameOutput_Free(&output);
        return keyframes;
    }

    std::unique_ptr<Stitcher> engine(const nlohmann::json& config) {
        const std::string text = config.dump();
        return std::make_unique<Stitcher>(text.data(), text.size(), out.c_str(), onReset, onResult, onError);
    }

    streamtest::ScratchDir dir;
    const std::string out = dir / "out";
};

// Keyframe k is the newer frame of pair (k, k - 1) and the older of pair (k + 1, k): after a pass over five
// keyframes, all but the last have given back their pixels and features, and the last keeps only the
// features the next pair would match. Once stop is asked, the last one goes too, and the panorama is
// assembled from the files, every keyframe where the truth has it.
TEST_F(KeyframeReleaseTest, AKeyframeIsReleasedOnceBothItsPairsAreDecided) {
    streamtest::SweepFeed feed(sim::makeSweep(streamtest::sweepSettings(90, true, 45), streamtest::shelfScene()));
    const auto stitcher = engine(streamtest::validConfig());
    const std::vector<int> kept = feedWithoutThread(*stitcher, feed);
    const std::vector<Frame>& stored = StitcherTestPeer::keyframes(*stitcher);
    ASSERT_GE(stored.size(), 4u);
    ASSERT_EQ(stored.size(), kept.size());
    for (const Frame& keyframe : stored) {
        ASSERT_EQ(keyframe.image.size(), cv::Size(1280, 720)) << "stored with its full image";
        ASSERT_FALSE(keyframe.flow_image.empty());
    }

    ASSERT_TRUE(StitcherTestPeer::processPendingKeyframes(*stitcher));
    for (size_t k = 0; k + 1 < stored.size(); ++k) {
        EXPECT_TRUE(released(stored[k])) << "keyframe " << k;
        EXPECT_TRUE(stored[k].features_ready) << "keyframe " << k;
        EXPECT_TRUE(fileExists(stored[k].local_path)) << stored[k].local_path;
        EXPECT_TRUE(fileExists(stored[k].compressed_path)) << stored[k].compressed_path;
        EXPECT_EQ(stitchsdk::displayedSize(stored[k]), cv::Size(720, 1280)) << "what assembly reads stays";
    }
    const Frame& last = stored.back();
    EXPECT_TRUE(last.image.empty()) << "its files are written";
    EXPECT_TRUE(fileExists(last.local_path));
    EXPECT_FALSE(last.keypoints.empty()) << "the next pair would match them";
    EXPECT_FALSE(last.descriptors.empty());

    ASSERT_EQ(StitcherTestPeer::finishAsStopped(*stitcher), 0);
    EXPECT_TRUE(released(last));
    ASSERT_EQ(g_delivered.results, 1);
    EXPECT_TRUE(g_delivered.errors.empty());
    ASSERT_EQ(g_delivered.homographies.size(), kept.size());
    EXPECT_EQ(cv::imread(g_delivered.pano_path).size(), g_delivered.pano_size);
    std::vector<sim::FramePlacement> placements;
    for (size_t k = 0; k < kept.size(); ++k) {
        placements.push_back(sim::placementFromHomography(kept[k], g_delivered.homographies[k], cv::Size(720, 1280)));
    }
    const sim::PlacementScore score = sim::scorePlacements(placements, feed.sweep().truth, int(kept.size()));
    ASSERT_TRUE(score.fitted);
    EXPECT_LT(score.maxErrorFraction, 0.015) << "mean " << score.meanErrorFraction;
}

// A rejected pair ends the stitch: neither of its keyframes is needed any more.
TEST_F(KeyframeReleaseTest, ARejectedPairReleasesBothItsKeyframes) {
    streamtest::SweepFeed feed(sim::makeSweep(streamtest::sweepSettings(90, false, 12), streamtest::shelfScene()));
    nlohmann::json config = streamtest::validConfig();
    // No keypoint model is loaded: the pair has no features to match.
    config["feature_detector_type"] = "XFEATURE";
    config["feature_matcher_type"] = "LIGHTGLUE";
    const auto stitcher = engine(config);
    ASSERT_EQ(feedWithoutThread(*stitcher, feed).size(), 2u);
    const std::vector<Frame>& stored = StitcherTestPeer::keyframes(*stitcher);
    platform::LogCapture log;
    EXPECT_FALSE(StitcherTestPeer::processPendingKeyframes(*stitcher));
    EXPECT_TRUE(log.contains("Error: findHomography failed"));
    EXPECT_TRUE(released(stored[0]));
    EXPECT_TRUE(released(stored[1]));
}

}  // namespace
