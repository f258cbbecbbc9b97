// The capture engine's per-frame tracking front end on real shelf images: the warp and ORB features
// of an NV21 preview, matching and filtering against the previous frame, the pose refinement, and
// the whole chain as the tracking loop runs it.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "featurematcher/feature_matcher.h"
#include "pano/testing/test_data.h"
#include "optimizer/pose_optimizor.h"
#include "stitcher/preview_warp.h"
#include "stitcher/stitcher.h"
#include "utils/utils.h"

namespace {

using Retail::Frame;
using Retail::MatchedPointPair;

constexpr int kPreviewWidth = 960;    // rows of the landscape luma plane
constexpr int kPreviewHeight = 1280;  // its columns

// A five-row shelf bay, grey.
const cv::Mat& shelfBay() {
    static const cv::Mat photo = pano::testing::dataImage("shelves/h1.jpg", cv::IMREAD_GRAYSCALE);
    return photo;
}

// An NV21 preview frame of the bay, moved by `shift` preview pixels (a quarter of that in the
// tracking image).
std::vector<uint8_t> previewOf(const cv::Mat& photo, cv::Point2d shift) {
    std::vector<uint8_t> nv21(kPreviewWidth * kPreviewHeight * 3 / 2, 128);
    cv::Mat luma(kPreviewWidth, kPreviewHeight, CV_8UC1, nv21.data());
    // Preview pixel x shows photo point (x + shift) * photo width / preview width.
    const double s = static_cast<double>(photo.cols) / kPreviewHeight;
    const cv::Matx23d toPhoto(s, 0, s * shift.x, 0, s, s * shift.y);
    cv::warpAffine(photo, luma, cv::Mat(toPhoto), luma.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REFLECT);
    return nv21;
}

// Two consecutive previews: the view moves by (12, 8) preview pixels, (3, 2) tracking pixels.
const std::vector<uint8_t>& previousPreview() {
    static const std::vector<uint8_t> preview = previewOf(shelfBay(), {0, 0});
    return preview;
}

const std::vector<uint8_t>& currentPreview() {
    static const std::vector<uint8_t> preview = previewOf(shelfBay(), {12, 8});
    return preview;
}

Retail::StitchConfig engineConfig() {
    Retail::StitchConfig config;
    config.hasGyroscope = true;
    config.hasGravity = true;
    config.panoWidth = 1200;
    config.panoHeight = 800;
    config.previewWidth = kPreviewWidth;
    config.previewHeight = kPreviewHeight;
    config.maxImageNum = 2;
    return config;
}

// An engine whose last frame is the previous preview, tracked at the zero pose.
struct FrontEnd {
    FrontEnd() {
        stitcher.init(engineConfig());
        Frame& last = *stitcher.mLastFrame;
        stitcher.extractORB(&last, previousPreview().data());
        last.update(last.pose, *stitcher.mCamera, stitcher.mPlanePose, nullptr);
        last.tracked = true;
    }

    // The steps of tracking one frame against the last one: match, choose the list, filter, refine
    // the pose. Returns the number of inliers.
    int track(Frame& current) {
        const Retail::StitchConfig& c = stitcher.mConfig;
        Frame& last = *stitcher.mLastFrame;
        stitcher.mMatcher->matchByORB(&last, &current, strict, loose, c.searchRadiusFree, nullptr);
        const MatchedPointPair& matches = strict.size() > 2u * c.minMatchNum ? strict : loose;
        if (static_cast<int>(matches.size()) < c.minMatchNum) return 0;
        const int n = stitcher.mMatcher->filterORB(matches, inliers, H, c.ransacIterations, c.ransacThreshold);
        if (n < c.minMatchNum) return n;
        last.pose.copyTo(current.pose);
        const std::vector<const cv::Mat*> references = {&last.homography};
        const std::vector<const MatchedPointPair*> pairs = {&inliers};
        iterations = Retail::PoseOptimizor::optimize(current.pose, result, references, pairs, *stitcher.mCamera,
                                                     stitcher.mPlanePose, false, false);
        return n;
    }

    Retail::Stitcher stitcher;
    MatchedPointPair strict, loose, inliers;
    cv::Mat H;
    Retail::Pose result;
    int iterations = 0;
};

#define REQUIRE_BAY(state)                                                   \
    if (shelfBay().empty()) {                                                \
        state.SkipWithError(pano::testing::missingDataMessage("shelves/h1.jpg").c_str()); \
        return;                                                              \
    }

// The preview warp alone: landscape luma plane to the portrait 240 x 320 tracking image, by the
// engine (whole-pixel copy) and by cv::warpPerspective (the same pixels).
void BM_PreviewWarp(benchmark::State& state) {
    REQUIRE_BAY(state);
    const cv::Mat luma(kPreviewWidth, kPreviewHeight, CV_8UC1, const_cast<uint8_t*>(currentPreview().data()));
    const double s = 240.0 / kPreviewWidth;
    const cv::Matx33d turn(0, -s, 240, s, 0, 0, 0, 0, 1);
    cv::Mat gray(320, 240, CV_8UC1);
    const bool engine = state.range(0) == 0;
    for (auto _ : state) {
        if (engine)
            Retail::warpPreview(luma, turn, gray, gray.size());
        else
            cv::warpPerspective(luma, gray, turn, gray.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(gray.data);
    }
    state.SetLabel(engine ? "warpPreview" : "cv::warpPerspective");
}
BENCHMARK(BM_PreviewWarp)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Stitcher::extractORB from an NV21 preview: warp, ORB detect, grid index.
void BM_ExtractORB(benchmark::State& state) {
    REQUIRE_BAY(state);
    FrontEnd frontEnd;
    Frame& current = *frontEnd.stitcher.mCurrentFrame;
    for (auto _ : state) {
        frontEnd.stitcher.extractORB(&current, currentPreview().data());
        benchmark::DoNotOptimize(current.keypoints.data());
    }
    state.counters["points"] = static_cast<double>(current.keypoints.size());
}
BENCHMARK(BM_ExtractORB)->Unit(benchmark::kMicrosecond);

// The ORB extractor alone on the tracking image of that preview.
void BM_Detect(benchmark::State& state) {
    REQUIRE_BAY(state);
    FrontEnd frontEnd;
    Frame& current = *frontEnd.stitcher.mCurrentFrame;
    frontEnd.stitcher.extractORB(&current, currentPreview().data());
    std::vector<cv::Point2d> points;
    cv::Mat descriptors(frontEnd.stitcher.mConfig.orbFeatureNum, 32, CV_8UC1);
    for (auto _ : state) {
        frontEnd.stitcher.mExtractor->detect(current.gray, points, descriptors);
        benchmark::DoNotOptimize(descriptors.data);
    }
}
BENCHMARK(BM_Detect)->Unit(benchmark::kMicrosecond);

// matchByORB + filterORB of a frame against the previous one (the view moved by 3, 2 pixels).
void BM_MatchAndFilter(benchmark::State& state) {
    REQUIRE_BAY(state);
    FrontEnd frontEnd;
    Frame& current = *frontEnd.stitcher.mCurrentFrame;
    frontEnd.stitcher.extractORB(&current, currentPreview().data());
    Retail::FeatureMatcher& matcher = *frontEnd.stitcher.mMatcher;
    const Retail::StitchConfig& c = frontEnd.stitcher.mConfig;
    int n = 0;
    for (auto _ : state) {
        matcher.matchByORB(frontEnd.stitcher.mLastFrame.get(), &current, frontEnd.strict, frontEnd.loose,
                           c.searchRadiusFree, nullptr);
        const MatchedPointPair& matches =
            frontEnd.strict.size() > 2u * c.minMatchNum ? frontEnd.strict : frontEnd.loose;
        n = matcher.filterORB(matches, frontEnd.inliers, frontEnd.H, c.ransacIterations, c.ransacThreshold);
    }
    state.counters["strict"] = static_cast<double>(frontEnd.strict.size());
    state.counters["inliers"] = n;
}
BENCHMARK(BM_MatchAndFilter)->Unit(benchmark::kMicrosecond);

// One pose refinement (yaw, distance and offsets free) from 100 point pairs with half-pixel noise.
void BM_PoseOptimize100(benchmark::State& state) {
    const Retail::Camera camera(240, 320);
    Retail::Pose plane, reference, truth, start, result;
    truth.r[0] = 0.02;
    truth.r[1] = 0.05;
    truth.t[0] = 0.03;
    truth.t[2] = 0.01;
    reference.r[1] = 0.05;
    const cv::Mat referenceH = Retail::Utils::findAbsoluteHomography(reference, camera, plane);
    const cv::Matx33d M =
        cv::Matx33d(referenceH).inv() * cv::Matx33d(Retail::Utils::findAbsoluteHomography(truth, camera, plane));
    cv::RNG rng(1);
    MatchedPointPair pairs;
    for (int k = 0; k < 100; ++k) {
        const cv::Point2d p(12 + 24 * (k % 10), 16 + 32 * (k / 10));
        cv::Point2d q;
        Retail::Utils::projectPoint(p, q, M.val);
        pairs.emplace_back(p, q + cv::Point2d(rng.gaussian(0.5), rng.gaussian(0.5)));
    }
    reference.copyTo(start);
    const std::vector<const cv::Mat*> references = {&referenceH};
    const std::vector<const MatchedPointPair*> matches = {&pairs};
    int iterations = 0;
    for (auto _ : state)
        iterations = Retail::PoseOptimizor::optimize(start, result, references, matches, camera, plane, false, false);
    state.counters["iterations"] = iterations;
}
BENCHMARK(BM_PoseOptimize100)->Unit(benchmark::kMicrosecond);

// The whole per-frame front end: extractORB from the NV21 preview, match, filter, pose refinement.
void BM_FrontEnd(benchmark::State& state) {
    REQUIRE_BAY(state);
    FrontEnd frontEnd;
    Frame& current = *frontEnd.stitcher.mCurrentFrame;
    int n = 0;
    for (auto _ : state) {
        current.reset();
        frontEnd.stitcher.extractORB(&current, currentPreview().data());
        n = frontEnd.track(current);
    }
    state.counters["inliers"] = n;
    state.counters["lm_iterations"] = frontEnd.iterations;
}
BENCHMARK(BM_FrontEnd)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
