// Assembling the result from seeded keyframes without a stitch thread: what the result callback receives,
// the reduction to the configured limits, the grouped fallback, the errors reported instead of a result,
// the conversion into the output record, and the panorama of a simulated sweep against its scene.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry_test_support.h"
#include "platform/log_capture.h"
#include "simulated_keyframes.h"
#include "stitch/result_assembly.h"
#include "stitch/stitcher.h"
#include "stitcher_test_peer.h"
#include "stream_test_support.h"

namespace {

using namespace streamtest;
using stitchsdk::convertStitchResultToOutput;
using stitchsdk::Frame;
using stitchsdk::Stitcher;
using stitchsdk::StitcherTestPeer;
using stitchsdk::StitchResult;

// What the callbacks received, copied during the calls as an application must.
struct Delivered {
    int results = 0;
    std::vector<int> errors;
    int num_images = 0;
    std::vector<float> homography;
    std::string pano_path;
    cv::Size pano_size;
    float score = 0;
    cv::Size feature_size;
};
Delivered delivered;

void onReset() {}
void onResult(StitchOutput* output) {
    ++delivered.results;
    delivered.num_images = output->numImages;
    delivered.homography.assign(output->homography, output->homography + 9 * output->numImages);
    delivered.pano_path = output->panoPath;
    delivered.pano_size = {output->panoWidth, output->panoHeight};
    delivered.score = output->score;
    delivered.feature_size = {output->featureWidth, output->featureHeight};
}
void onError(ErrorCode code) {
    delivered.errors.push_back(code);
}

class ResultAssemblyTest : public ::testing::Test {
protected:
    void SetUp() override { delivered = Delivered(); }

    std::unique_ptr<Stitcher> engine(int max_width = 4000, int max_height = 2000) {
        nlohmann::json config = validConfig();
        config["max_pano_width"] = max_width;
        config["max_pano_height"] = max_height;
        const std::string text = config.dump();
        return std::make_unique<Stitcher>(text.data(), text.size(), out.c_str(), onReset, onResult, onError);
    }

    // What the stitch thread leaves behind: the stored keyframes (only their sizes matter here) and the
    // result with one path and one pairwise matrix per keyframe.
    static void seed(Stitcher& stitcher, const std::vector<std::string>& paths, const std::vector<cv::Mat>& pairwise,
                     cv::Size buffer, int orientation = 0) {
        for (size_t i = 0; i < paths.size(); ++i) {
            Frame frame;
            frame.width = buffer.width;
            frame.height = buffer.height;
            frame.orientation = orientation;
            frame.is_keyframe = true;
            StitcherTestPeer::keyframes(stitcher).push_back(frame);
        }
        StitcherTestPeer::result(stitcher).image_paths = paths;
        StitcherTestPeer::result(stitcher).homographies = pairwise;
    }

    // Flat-coloured keyframes of `size`, distinct per index.
    std::vector<std::string> flatKeyframes(int count, cv::Size size) const {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            paths.push_back(dir / ("flat_" + std::to_string(i) + ".jpg"));
            cv::imwrite(paths.back(), cv::Mat(size, CV_8UC3, cv::Scalar(40 + 50 * i, 100, 200 - 40 * i)));
        }
        return paths;
    }

    ScratchDir dir;
    const std::string out = dir / "out";
};

TEST_F(ResultAssemblyTest, ThreeKeyframesReachTheResultCallback) {
    const auto stitcher = engine();
    seed(*stitcher, flatKeyframes(3, {400, 300}), {identity(), shift(200, 0), shift(200, 0)}, {400, 300});
    EXPECT_EQ(stitcher->updateStitchResult(), 0);
    EXPECT_TRUE(delivered.errors.empty());
    ASSERT_EQ(delivered.results, 1);
    EXPECT_EQ(delivered.num_images, 3);
    ASSERT_EQ(delivered.homography.size(), 27u);
    const StitchResult& result = StitcherTestPeer::result(*stitcher);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::memcmp(&delivered.homography[9 * i], result.homographies[i].ptr<float>(), 36), 0) << i;
        // Global placements of frames 200 apart (the layout fits: no scaling).
        EXPECT_LT(difference(result.homographies[i], shift(200.0 * i, 0)), 1e-3) << i;
    }
    EXPECT_EQ(delivered.pano_path, out + "/panorama.jpg");
    EXPECT_EQ(result.pano_path, delivered.pano_path);
    const cv::Mat written = cv::imread(delivered.pano_path);
    EXPECT_EQ(written.size(), delivered.pano_size);
    EXPECT_EQ(delivered.pano_size, cv::Size(801, 301));
    EXPECT_EQ(delivered.feature_size, cv::Size(640, 480));
    EXPECT_EQ(delivered.score, 801.f * 301.f);
}

TEST_F(ResultAssemblyTest, ThePanoramaIsReducedToTheConfiguredLimits) {
    // Two 1000 x 1000 keyframes side by side fit 2000 wide: painted 2000 x 1000, written 1000 x 500.
    const auto stitcher = engine(2000, 500);
    seed(*stitcher, flatKeyframes(2, {1000, 1000}), {identity(), shift(1000, 0)}, {1000, 1000});
    EXPECT_EQ(stitcher->updateStitchResult(), 0);
    ASSERT_EQ(delivered.results, 1);
    EXPECT_EQ(delivered.pano_size, cv::Size(1000, 500));
    EXPECT_EQ(cv::imread(delivered.pano_path).size(), cv::Size(1000, 500));
}

TEST_F(ResultAssemblyTest, DisplayedSizeOfTheFirstKeyframeGivesTheCorners) {
    // Buffers of 300 x 400 at orientation 90 are 400 x 300 keyframes: the layout is 801 wide, so a
    // maximum width of 801 needs no scaling. Read unturned, the corners would make it 701 x 401.
    const auto stitcher = engine(801, 2000);
    seed(*stitcher, flatKeyframes(3, {400, 300}), {identity(), shift(200, 0), shift(200, 0)}, {300, 400}, 90);
    platform::LogCapture log;
    EXPECT_EQ(stitcher->updateStitchResult(), 0);
    EXPECT_TRUE(log.contains("No scaling needed (s=1.00)"));
    EXPECT_EQ(delivered.pano_size, cv::Size(801, 301));
}

TEST_F(ResultAssemblyTest, AChainRejectedAtItsSecondLinkIsChainedByGroups) {
    const auto stitcher = engine();
    // The second link shrinks the view fivefold: implausible, yet the groups chain it as given.
    seed(*stitcher, flatKeyframes(4, {400, 300}), {identity(), scaling(0.2, 0.2), shift(200, 0), shift(200, 0)},
         {400, 300});
    DebugLogging debug;
    platform::LogCapture log;
    EXPECT_EQ(stitcher->updateStitchResult(), 0);
    EXPECT_TRUE(log.contains("Bad global homographies, using grouped homographies with size: 2"));
    EXPECT_EQ(delivered.results, 1);
    EXPECT_EQ(delivered.num_images, 4);
}

TEST_F(ResultAssemblyTest, FailuresAreReportedInsteadOfAResult) {
    struct Case {
        const char* name;
        bool paths;
        bool matrices;
        bool first_missing;
        bool output_is_a_file;
        int error;
        const char* logged;
    };
    const Case cases[] = {
        {"no keyframes", false, true, false, false, 607, "Error: keyframes is empty"},
        {"no matrices", true, false, false, false, 607, "Error: stitch_result homographies is empty"},
        {"first keyframe file gone", true, true, true, false, 604, "Error: cannot read the first keyframe"},
        {"output directory replaced by a file", true, true, false, true, 405, "Error: failed to write panorama"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delivered = Delivered();
        const auto stitcher = engine();
        const std::vector<std::string> paths = flatKeyframes(2, {400, 300});
        seed(*stitcher, c.paths ? paths : std::vector<std::string>{},
             c.matrices ? std::vector<cv::Mat>{identity(), shift(200, 0)} : std::vector<cv::Mat>{}, {400, 300});
        if (c.first_missing) std::remove(paths[0].c_str());
        if (c.output_is_a_file) {
            ASSERT_EQ(rmdir(out.c_str()), 0);
            std::ofstream(out) << "not a directory";
        }
        platform::LogCapture log;
        EXPECT_EQ(stitcher->updateStitchResult(), 1);
        EXPECT_EQ(delivered.errors, std::vector<int>{c.error});
        EXPECT_EQ(delivered.results, 0);
        EXPECT_TRUE(log.contains(c.logged));
        std::remove(out.c_str());
    }
}

TEST(ConvertStitchResultTest, FillsTheRecordFromTheResult) {
    StitchResult result;
    result.image_paths = {"a.jpg", "b.jpg"};
    // A double matrix, and a float one that is a view into a larger matrix (rows not contiguous).
    cv::Mat as_double;
    shift(1, 2).convertTo(as_double, CV_64F);
    cv::Mat larger = cv::Mat::zeros(4, 4, CV_32F);
    cv::Mat view = larger(cv::Rect(1, 1, 3, 3));
    mat(1, 2, 3, 4, 5, 6, 7, 8, 9).copyTo(view);
    ASSERT_FALSE(view.isContinuous());
    result.homographies = {as_double, view};
    result.score = 12.5f;
    result.feature_width = 640;
    result.feature_height = 480;
    result.pano = cv::Mat(30, 40, CV_8UC3);
    result.pano_path = std::string(300, 'p');

    StitchOutput output{};
    StitchOutput_Init(&output);
    output.homography = static_cast<float*>(std::malloc(4));  // freed by the conversion
    output.numBoxes = 0;
    ASSERT_EQ(convertStitchResultToOutput(result, &output), 0);
    EXPECT_EQ(output.numImages, 2);
    EXPECT_EQ(output.score, 12.5f);
    EXPECT_EQ(output.featureWidth, 640);
    EXPECT_EQ(output.featureHeight, 480);
    EXPECT_EQ(output.panoWidth, 40);
    EXPECT_EQ(output.panoHeight, 30);
    EXPECT_EQ(std::strlen(output.panoPath), 255u);
    EXPECT_EQ(output.boxData, nullptr);
    const std::vector<float> expected = {1, 0, 1, 0, 1, 2, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(std::vector<float>(output.homography, output.homography + 18), expected);

    // Nothing to convert: no matrix buffer, no panorama.
    ASSERT_EQ(convertStitchResultToOutput(StitchResult(), &output), 0);
    EXPECT_EQ(output.numImages, 0);
    EXPECT_EQ(output.homography, nullptr);
    EXPECT_EQ(output.panoWidth, 0);
    EXPECT_EQ(output.panoHeight, 0);
    EXPECT_STREQ(output.panoPath, "");
    StitchOutput_Free(&output);
}

// The panorama of keyframes from a simulated sweep, assembled from their true pairwise matrices, shows the
// scene: each panorama pixel is the scene point the reported matrices and the box offset (and the final
// reduction) say it is. The keyframes are chained through affine links, exact for a steady hand moving
// along the shelf; a hand's tremor turns the camera by a fraction of a degree, whose perspective the links
// leave out, and costs a few pixels (under 1 % of a keyframe width).
struct KnownAnswer {
    int max_height;
    double shake;      // the hand's tremor (0: a steady hand)
    double tolerance;  // pixels between a reported corner and the truth under the best common mapping
};

class KnownAnswerTest : public ResultAssemblyTest, public ::testing::WithParamInterface<KnownAnswer> {};

TEST_P(KnownAnswerTest, PanoramaMatchesTheScene) {
    const int max_height = GetParam().max_height;
    KeyframeSweepSettings settings;
    settings.shake = GetParam().shake;
    const SimulatedKeyframes keyframes = simulateKeyframes(dir.path(), settings);
    const auto stitcher = engine(4000, max_height);
    seed(*stitcher, keyframes.paths, keyframes.pairwise, keyframes.buffer, keyframes.orientation);
    ASSERT_EQ(stitcher->updateStitchResult(), 0);
    ASSERT_EQ(delivered.results, 1);
    ASSERT_EQ(delivered.num_images, static_cast<int>(keyframes.paths.size()));
    ASSERT_EQ(delivered.homography.size(), 9 * keyframes.paths.size());
    const cv::Mat pano = cv::imread(delivered.pano_path);
    ASSERT_EQ(pano.size(), delivered.pano_size);

    // The reported placements, and the box they span over the 720 x 1280 keyframes.
    std::vector<cv::Matx33d> placements;
    std::vector<cv::Point2f> outline;
    for (size_t k = 0; k < keyframes.paths.size(); ++k) {
        cv::Matx33f m(&delivered.homography[9 * k]);
        placements.push_back(m);
        for (const cv::Point2f& c : corners(720, 1280)) outline.push_back(cv::Point2f(mapped(cv::Mat(m), c)));
    }
    const cv::Rect box = cv::boundingRect(outline);
    // Every keyframe is placed consistently with the truth: scene -> layout is one mapping for all, the one
    // that fits all the corners best.
    std::vector<cv::Point2f> in_scene, in_layout;
    for (size_t k = 0; k < placements.size(); ++k) {
        for (const cv::Point2f& c : corners(720, 1280)) {
            in_scene.push_back(cv::Point2f(mapped(cv::Mat(keyframes.truth[k]), c)));
            in_layout.push_back(cv::Point2f(mapped(cv::Mat(placements[k]), c)));
        }
    }
    const cv::Matx33d scene_to_layout(cv::Mat(cv::findHomography(in_scene, in_layout, 0)));
    for (size_t k = 0; k < in_scene.size(); ++k) {
        const cv::Point2d truth = mapped(cv::Mat(scene_to_layout), in_scene[k]);
        EXPECT_LT(cv::norm(cv::Point2d(in_layout[k]) - truth), GetParam().tolerance) << k / 4;
    }

    // The scene drawn through the same mapping, with the painting offset and the final reduction.
    const cv::Matx33d reduction(double(pano.cols) / box.width, 0, 0, 0, double(pano.rows) / box.height, 0, 0, 0, 1);
    const cv::Matx33d scene_to_pano = reduction * cv::Matx33d(1, 0, -box.x, 0, 1, -box.y, 0, 0, 1) * scene_to_layout;
    cv::Mat expected, covered;
    cv::warpPerspective(keyframes.scene, expected, scene_to_pano, pano.size(), cv::INTER_LINEAR);
    cv::Mat footprint = cv::Mat::zeros(pano.size(), CV_8U);
    for (const cv::Matx33d& placement : placements) {
        cv::warpPerspective(cv::Mat(1280, 720, CV_8U, cv::Scalar(255)), footprint,
                            reduction * cv::Matx33d(1, 0, -box.x, 0, 1, -box.y, 0, 0, 1) * placement, pano.size(),
                            cv::INTER_NEAREST, cv::BORDER_TRANSPARENT);
    }
    cv::erode(footprint, footprint, cv::getStructuringElement(cv::MORPH_RECT, {9, 9}));
    ASSERT_GT(cv::countNonZero(footprint), static_cast<int>(pano.total() / 2));

    const auto grey_difference = [&](const cv::Mat& a, const cv::Mat& b) {
        cv::Mat blurred_a, blurred_b, diff;
        cv::GaussianBlur(a, blurred_a, cv::Size(), 1);
        cv::GaussianBlur(b, blurred_b, cv::Size(), 1);
        cv::absdiff(blurred_a, blurred_b, diff);
        cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
        return cv::mean(diff, footprint)[0];
    };
    const double mad = grey_difference(pano, expected);
    EXPECT_LT(mad, 4.0);
    if (GetParam().tolerance < 1) {
        // Placed to a fraction of a pixel: a panorama two pixels off would not match.
        cv::Mat moved;
        cv::warpAffine(expected, moved, cv::Matx23d(1, 0, 2, 0, 1, 1), pano.size());
        EXPECT_GT(grey_difference(pano, moved), 2 * mad);
    }
    std::printf("[ known answer ] panorama %dx%d, mean grey difference %.2f\n", pano.cols, pano.rows, mad);
}

// 2000 high: no reduction; 1000 high: the painted panorama is reduced after painting.
INSTANTIATE_TEST_SUITE_P(Limits, KnownAnswerTest,
                         ::testing::Values(KnownAnswer{2000, 0, 0.5}, KnownAnswer{1000, 0, 0.5},
                                           KnownAnswer{2000, 1, 6}));

}  // namespace
