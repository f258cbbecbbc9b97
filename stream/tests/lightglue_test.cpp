// The learned matcher: keypoint normalisation in place, input checks, decoding of its outputs, and the
// test model's known answer (a permutation recovered, distractors dropped at the 0.6 threshold).
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "models/lightglue.h"
#include "platform/log_capture.h"
#include "stream_test_support.h"

namespace {

using cvml::Lightglue;

// Runs the learned matcher through infer, and its output decoder on hand-made matrices. Keypoints
// travel as flat x, y lists and descriptors as 64 floats each; results come back as flat index
// pairs in matches with one confidence per pair in scores. The fixture holds a model and both
// output vectors, and gtest builds it anew for each test, so no results carry over. infer rewrites
// the keypoint lists it is given, so the tests pass lists they can afford to have changed.
class LightglueTest : public ::testing::Test {
protected:
    Lightglue model{streamtest::modelPath(streamtest::kLightglueModel).c_str()};
    std::vector<int> matches;
    std::vector<float> scores;
};

// n random unit descriptors of 64 values, row by row.
std::vector<float> unitDescriptors(int n, cv::RNG& rng) {
    // row(i) is a header onto the matrix's own data, so normalising into it changes the matrix in
    // place. A fresh Mat is continuous, and descriptor i therefore starts at value 64 * i of the
    // returned vector.
    cv::Mat rows(n, 64, CV_32F);
    rng.fill(rows, cv::RNG::NORMAL, 0, 1);
    for (int i = 0; i < n; ++i) cv::normalize(rows.row(i), rows.row(i));
    return std::vector<float>(rows.begin<float>(), rows.end<float>());
}

TEST_F(LightglueTest, NormalisesKeypointsInPlaceAroundTheIntegerCentre) {
    // The centre, the origin and the far corner of a 720 x 1280 image. Each axis is scaled by its
    // own half size: (0 - 360) / 360 = -1 and (1280 - 640) / 640 = 1.
    std::vector<float> kpts0 = {360.f, 640.f, 0.f, 0.f, 720.f, 1280.f};
    std::vector<float> kpts1 = {360.f, 640.f};
    // 64 values of 0.125 have a squared sum of 64 / 64 = 1, so these are unit descriptors too.
    const std::vector<float> desc0(3 * 64, 0.125f);
    const std::vector<float> desc1(64, 0.125f);
    ASSERT_EQ(model.infer(kpts0, kpts1, desc0, desc1, cv::Size(720, 1280), matches, scores, 64), 0);
    EXPECT_EQ(kpts0, (std::vector<float>{0.f, 0.f, -1.f, -1.f, 1.f, 1.f}));
    EXPECT_EQ(kpts1, (std::vector<float>{0.f, 0.f}));

    // A fractional centre of 360.5 would leave x slightly below zero, so the exact zeros pin the
    // integer division. The other side is empty here: the list that has points is normalised all
    // the same.
    std::vector<float> odd = {360.f, 1.f};
    std::vector<float> none;
    ASSERT_EQ(model.infer(odd, none, desc1, {}, cv::Size(721, 3), matches, scores, 64), 0);
    EXPECT_EQ(odd[0], 0.f);  // cx = 721 / 2 = 360
    EXPECT_EQ(odd[1], 0.f);  // cy = 3 / 2 = 1
}

TEST_F(LightglueTest, NoKeypointsOnASideIsAnEmptySuccess) {
    std::vector<float> kpts0 = {1.f, 2.f};
    std::vector<float> kpts1;
    // Leftovers from an earlier call: an empty result must clear them, or a caller would read old
    // pairs as new ones.
    matches = {1, 2};
    scores = {0.5f};
    streamtest::DebugLogging debug;
    platform::LogCapture log;
    ASSERT_EQ(model.infer(kpts0, kpts1, std::vector<float>(64), {}, cv::Size(640, 480), matches, scores, 64), 0);
    EXPECT_TRUE(matches.empty());
    EXPECT_TRUE(scores.empty());
    EXPECT_TRUE(log.contains("matchcounts: 0"));
    // The permutation test sees this timing line under the same debug logging, so its absence here
    // is a real difference of path and not a matter of log level.
    EXPECT_FALSE(log.contains("Lightglue time"));
}

TEST_F(LightglueTest, RefusesInputsThatDoNotFitTogether) {
    const std::vector<float> desc(2 * 64, 0.1f);
    // Each row breaks one rule, while image 1 stays valid with two points and 128 floats. One
    // descriptor short means 127 floats where 2 * 64 = 128 are needed. An image one pixel wide has
    // the integer centre 1 / 2 = 0, which leaves nothing to scale by.
    const struct {
        const char* name;
        std::vector<float> kpts0;
        std::vector<float> desc0;
        cv::Size size;
        int dim;
    } cases[] = {
        {"odd keypoint list", {1, 2, 3}, desc, {640, 480}, 64},
        {"SIFT descriptors of 128", {1, 2, 3, 4}, std::vector<float>(2 * 128, 0.1f), {640, 480}, 64},
        {"one descriptor short", {1, 2, 3, 4}, std::vector<float>(2 * 64 - 1, 0.1f), {640, 480}, 64},
        {"descriptor width 0", {1, 2, 3, 4}, {}, {640, 480}, 0},
        {"image one pixel wide", {1, 2, 3, 4}, desc, {1, 480}, 64},
        {"image one pixel high", {1, 2, 3, 4}, desc, {640, 1}, 64},
    };
    for (const auto& c : cases) {
        // infer takes the lists by reference and may normalise them, so it gets a copy; the
        // table's own list stays as the reference for the comparison below.
        std::vector<float> kpts0 = c.kpts0;
        std::vector<float> kpts1 = {5, 6, 7, 8};
        platform::LogCapture log;
        EXPECT_EQ(model.infer(kpts0, kpts1, c.desc0, desc, c.size, matches, scores, c.dim), 1) << c.name;
        EXPECT_TRUE(log.contains("Error: ")) << c.name;
        EXPECT_EQ(kpts0, c.kpts0) << c.name;  // refused before anything is touched
    }
}

TEST_F(LightglueTest, RecoversAPermutationAndLeavesDistractorsBelowThreshold) {
    cv::RNG rng(3);
    // Image 0 has 24 + 4 = 28 descriptors and image 1 has 24 + 6 = 30, so the two sides differ in
    // length and mixing them up would show.
    const int partnered = 24, lonely = 4, distractors = 6;
    // Image 0: partnered rows, then rows with no partner. Image 1: the partnered rows permuted, mixed
    // with distractors.
    std::vector<float> desc0 = unitDescriptors(partnered + lonely, rng);
    const std::vector<float> extra = unitDescriptors(distractors, rng);
    // slotOf[i] is the row of image 1 that receives source i. The seeded generator makes the
    // shuffle the same on every run.
    std::vector<int> slotOf(partnered + distractors);
    std::iota(slotOf.begin(), slotOf.end(), 0);
    cv::randShuffle(slotOf, 1.0, &rng);
    std::vector<float> desc1(64 * (partnered + distractors));
    for (int i = 0; i < partnered + distractors; ++i) {
        // Sources below 24 come from image 0, the rest from the distractors: i = 26 reads
        // distractor 2.
        const float* source = i < partnered ? &desc0[64 * i] : &extra[64 * (i - partnered)];
        std::copy(source, source + 64, &desc1[64 * slotOf[i]]);
    }
    // All keypoints of an image share one position, so the descriptors alone can tell the pairs
    // apart.
    std::vector<float> kpts0(2 * (partnered + lonely), 100.f);
    std::vector<float> kpts1(2 * (partnered + distractors), 200.f);
    streamtest::DebugLogging debug;
    platform::LogCapture log;
    ASSERT_EQ(model.infer(kpts0, kpts1, desc0, desc1, cv::Size(640, 480), matches, scores, 64), 0);
    // infer reports a pair for every keypoint of image 0, the lonely ones included: 28 scores and
    // 56 indices. It leaves weak pairs in, so a caller has to apply the threshold itself.
    ASSERT_EQ(scores.size(), static_cast<size_t>(partnered + lonely));
    ASSERT_EQ(matches.size(), 2 * scores.size());
    for (int k = 0; k < partnered + lonely; ++k) {
        const int i = matches[2 * k];
        const int j = matches[2 * k + 1];
        EXPECT_EQ(i, k);
        if (i < partnered) {
            EXPECT_EQ(j, slotOf[i]) << i;
            // True pairs score above 0.99 and lonely ones at most 0.5, which leaves the 0.6
            // threshold a wide margin on both sides.
            EXPECT_GT(scores[k], 0.99f) << i;
        } else {
            EXPECT_LE(scores[k], 0.5f) << i;  // dropped by the matcher's 0.6
        }
    }
    EXPECT_TRUE(log.contains("matchcounts: " + std::to_string(partnered + lonely)));
    EXPECT_TRUE(log.contains("Lightglue time: "));
}

TEST_F(LightglueTest, DropsMatchesWhoseIndicesAreOutOfRange) {
    // Eight descriptors matched against themselves would give eight good pairs, but this model's
    // indices lie outside the lists. Dropping them is logged and still counts as success, so the
    // return value stays 0.
    Lightglue shifted(streamtest::modelPath("lighterglue_indices_out_of_range.onnx").c_str());
    cv::RNG rng(5);
    std::vector<float> desc = unitDescriptors(8, rng);
    std::vector<float> kpts0(16, 1.f);
    std::vector<float> kpts1(16, 1.f);
    platform::LogCapture log;
    ASSERT_EQ(shifted.infer(kpts0, kpts1, desc, desc, cv::Size(64, 64), matches, scores, 64), 0);
    EXPECT_TRUE(matches.empty());
    EXPECT_TRUE(scores.empty());
    EXPECT_TRUE(log.contains("Lightglue dropped 8 matches"));
}

TEST(LightglueDecodeTest, KeepsWholeIndicesInsideTheKeypointLists) {
    // Each row is a pair (index in image 0, index in image 1). The confidences all differ, so the
    // scores that remain show which rows were kept: 0.9 and 0.4 are the first and last.
    cv::Mat pairs = (cv::Mat_<float>(6, 2) << 0, 1, 2, 2.5, -1, 0, 3, 3, 1, 4, 2, 0);
    const cv::Mat confidence = (cv::Mat_<float>(6, 1) << 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f);
    std::vector<int> matches;
    std::vector<float> scores;
    // n0 = 3, n1 = 4: (2, 2.5) not whole, (-1, 0) and (3, 3) outside image 0, (1, 4) outside image 1.
    EXPECT_EQ(cvml::decodeLightglueOutputs({pairs, confidence}, 3, 4, matches, scores), 4);
    EXPECT_EQ(matches, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(scores, (std::vector<float>{0.9f, 0.4f}));

    cv::Mat integers;
    // OpenCV rounds a half to the even number, so 2.5 becomes 2 and that row is now kept: three
    // rows are dropped instead of four. The vectors still hold the previous result, so this also
    // checks that decoding replaces it and does not append.
    pairs.convertTo(integers, CV_32S);  // (2, 2.5) becomes (2, 2)
    EXPECT_EQ(cvml::decodeLightglueOutputs({integers, confidence}, 3, 4, matches, scores), 3);
    EXPECT_EQ(matches, (std::vector<int>{0, 1, 2, 2, 2, 0}));

    // Five confidences for six pairs: the counts must agree.
    EXPECT_THROW(cvml::decodeLightglueOutputs({pairs, confidence.rowRange(0, 5)}, 3, 4, matches, scores),
                 std::runtime_error);
    // Reshaping to 3 x 4 keeps the same twelve values but loses the two-column layout, so the
    // shape itself is checked and not just the number of values.
    EXPECT_THROW(cvml::decodeLightglueOutputs({pairs.reshape(1, 3), confidence}, 3, 4, matches, scores),
                 std::runtime_error);
    // Float and 32-bit integer indices are decoded above; doubles are refused even though the
    // values are the same.
    cv::Mat doubles;
    pairs.convertTo(doubles, CV_64F);
    EXPECT_THROW(cvml::decodeLightglueOutputs({doubles, confidence}, 3, 4, matches, scores), std::runtime_error);
}

}  // namespace
