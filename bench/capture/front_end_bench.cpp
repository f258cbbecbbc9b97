// The capture engine's per-frame tracking front end. Its stages on real shelf images (the warp and
// ORB features of an NV21 preview, matching and filtering against the previous frame, the pose
// refinement), and Stitcher::track as a whole: on the real images, and per frame over simulated
// stop-and-go sweeps in free and guided mode, with the frames that become shots.

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "featurematcher/feature_matcher.h"
#include "large_allocations.h"
#include "optimizer/pose_optimizor.h"
#include "pano/testing/call_timings.h"
#include "pano/testing/test_data.h"
#include "sim/renderer.h"
#include "sim_feed.h"
#include "stitcher/preview_reduction.h"
#include "stitcher/stitcher.h"
#include "temp_dir.h"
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

Retail::StitchConfig engineConfig(int maxImageNum = 2) {
    Retail::StitchConfig config = phoneConfig(kPreviewWidth, kPreviewHeight, maxImageNum);
    config.panoWidth = 1200;
    config.panoHeight = 800;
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

    Retail::Stitcher stitcher;
    MatchedPointPair strict, loose, inliers;
    cv::Mat H;
};

#define REQUIRE_BAY(state)                                                                \
    if (shelfBay().empty()) {                                                             \
        state.SkipWithError(pano::testing::missingDataMessage("shelves/h1.jpg").c_str()); \
        return;                                                                           \
    }

// The preview reduction alone: landscape luma plane to the portrait 240 x 320 tracking image, by
// the engine (area mean, then a whole-pixel turn) and by one bilinear cv::warpPerspective (one
// preview pixel sampled per tracking pixel).
void BM_PreviewReduction(benchmark::State& state) {
    REQUIRE_BAY(state);
    const cv::Mat luma(kPreviewWidth, kPreviewHeight, CV_8UC1, const_cast<uint8_t*>(currentPreview().data()));
    const double s = 240.0 / kPreviewWidth;
    const cv::Matx33d turn(0, -s, 240, s, 0, 0, 0, 0, 1);
    std::array<cv::Mat, 2> work;
    cv::Mat gray(320, 240, CV_8UC1);
    const bool engine = state.range(0) == 0;
    for (auto _ : state) {
        if (engine)
            Retail::reducePreview(luma, work, gray, gray.size());
        else
            cv::warpPerspective(luma, gray, turn, gray.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(gray.data);
    }
    state.SetLabel(engine ? "reducePreview" : "cv::warpPerspective");
}
BENCHMARK(BM_PreviewReduction)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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

// Stitcher::track on the two previews in turn, each tracked against the other; the clock stands
// still, so no frame becomes a shot.
void BM_FrontEnd(benchmark::State& state) {
    REQUIRE_BAY(state);
    TempDir dir;
    TestClock clock;
    Retail::Stitcher stitcher;
    stitcher.init(engineConfig());
    stitcher.setClock(clock.clock());
    stitcher.start(dir.path(), true);
    const std::vector<uint8_t>* previews[] = {&previousPreview(), &currentPreview()};
    long frame = 0, tracked = 0;
    for (auto _ : state) tracked += stitcher.track(previews[frame++ % 2]->data()) == Retail::StitchError::Ok;
    state.counters["tracked"] = static_cast<double>(tracked) / static_cast<double>(frame);
}
BENCHMARK(BM_FrontEnd)->Unit(benchmark::kMicrosecond);

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

using pano::testing::processCpuMs;  // CPU time of the whole process (all threads), milliseconds

// Stitcher::track on each frame of a simulated sweep of 960 x 1280 NV21 previews (a typical hand,
// slight optical blur, noise, exposure drift) that stops at every grid step until the shot: free mode along one row,
// guided mode as a snake over two rows. Reported per frame after a warm-up, in wall-clock time and
// in CPU time of all threads (steadier on a loaded machine): the median and the 99th percentile of
// the frames that do not become shots, the slowest frame that becomes a shot, and the allocations
// of 64 KB or more that tracking made (image-sized buffers are allocated once per SDK). Frames are
// rendered and shots committed outside the measured calls.
void BM_Track(benchmark::State& state) {
    const bool freeMode = state.range(0) == 0;
    sim::SweepSettings settings;  // 1280 x 960 landscape buffers: 960 x 1280 upright
    settings.path.kind = freeMode ? sim::PathKind::Straight : sim::PathKind::Snake;
    settings.path.rows = 2;
    settings.path.rowOverlap = 0.75;
    settings.path.stopsPerFrameWidth = 3;
    settings.path.shake = 1;
    settings.path.maxFrames = 450;
    settings.render.noise = 2;
    settings.render.blur = 1;
    settings.render.exposureDrift = 0.05;
    const sim::FrameRenderer renderer(
        sim::makeSweep(settings, std::make_shared<sim::Scene>(sim::renderShelfScene({}))));
    constexpr int kWarmUp = 30;

    for (auto _ : state) {
        TempDir dir;
        TestClock clock;
        Retail::Stitcher stitcher;
        stitcher.init(engineConfig(100));
        stitcher.setClock(clock.clock());
        stitcher.start(dir.path(), freeMode);
        std::vector<double> wall, cpu, shotWall, shotCpu;
        long large = 0;
        double total = 0;
        for (int i = 0; i < renderer.frameCount(); ++i) {
            const sim::FrameTruth& truth = renderer.sweep().truth.frames[size_t(i)];
            const sim::FrameBuffer preview = renderer.render(i);
            clock.set(static_cast<double>(truth.timestampMs));
            stitcher.updateSensor(truth.sensor.rotation.data());
            bench::countLargeAllocations(i >= kWarmUp);
            const double cpuStart = processCpuMs();
            const auto start = std::chrono::steady_clock::now();
            stitcher.track(preview.data.data());
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            const double cpuMs = processCpuMs() - cpuStart;
            bench::countLargeAllocations(false);
            large += bench::largeAllocations();
            total += ms;
            if (stitcher.mShotPending) {
                shotWall.push_back(ms);
                shotCpu.push_back(cpuMs);
                stitchShot(stitcher);
            } else if (i >= kWarmUp) {
                wall.push_back(ms);
                cpu.push_back(cpuMs);
            }
        }
        state.SetIterationTime(total / 1000);
        state.counters["frames"] = static_cast<double>(wall.size());
        state.counters["median_ms"] = percentile(wall, 0.5);
        state.counters["p99_ms"] = percentile(wall, 0.99);
        state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
        state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
        state.counters["shots"] = static_cast<double>(shotWall.size());
        state.counters["shot_max_ms"] = percentile(shotWall, 1);
        state.counters["shot_cpu_max_ms"] = percentile(shotCpu, 1);
        state.counters["large_allocs"] = static_cast<double>(large);
    }
    state.SetLabel(freeMode ? "free" : "guided");
}
BENCHMARK(BM_Track)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
