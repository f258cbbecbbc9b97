// The stitch thread's feature work on pictures of the built-in shelf: SIFT extraction at the feature sizes
// 640 x 480 and 720 x 1280, brute-force matching with the ratio test of 2000 against 2000 SIFT
// descriptors, and duplicate removal on 30 000 keypoints of a tiled extraction, beside the pairwise sweep
// it replaces. Time is wall-clock; CPU is the whole process's (OpenCV's worker threads included).
#include <algorithm>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "image_features/brute_force_matching.h"
#include "image_features/sift_extractor.h"
#include "quadratic_duplicates.h"
#include "sim/scene.h"

namespace {

const cv::Mat& shelf() {
    static const cv::Mat image = sim::renderShelfScene({5, 3000, 1200, 2}).image;
    return image;
}

// A view of the shelf resized to `size`, as a keyframe's feature image is.
cv::Mat featureImage(cv::Size size) {
    cv::Mat resized;
    cv::resize(shelf()(cv::Rect(0, 0, 1200, 1200)), resized, size, 0, 0, cv::INTER_AREA);
    return resized;
}

void BM_SiftExtraction(benchmark::State& state) {
    const cv::Mat image = featureImage({int(state.range(0)), int(state.range(1))});
    stitchsdk::SIFTExtractor extractor;
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    for (auto _ : state) extractor.detectAndCompute(image, keypoints, descriptors);
    state.counters["keypoints"] = double(keypoints.size());
}
BENCHMARK(BM_SiftExtraction)->Args({640, 480})->Args({720, 1280})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The first 2000 SIFT descriptors of two overlapping views of the shelf.
cv::Mat siftDescriptors(cv::Rect view) {
    stitchsdk::SIFTExtractor extractor;
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    extractor.detectAndCompute(shelf()(view), keypoints, descriptors);
    return descriptors.rowRange(0, std::min(2000, descriptors.rows)).clone();
}

void BM_BruteForceRatioMatch(benchmark::State& state) {
    const cv::Mat query = siftDescriptors({0, 0, 1600, 1200});
    const cv::Mat train = siftDescriptors({400, 0, 1600, 1200});
    if (query.rows < 2000 || train.rows < 2000) {
        state.SkipWithError("fewer than 2000 descriptors");
        return;
    }
    auto matcher = cv::DescriptorMatcher::create("BruteForce");
    std::vector<cv::DMatch> matches;
    for (auto _ : state) stitchsdk::matchWithRatioTest(*matcher, query, train, matches);
    state.counters["matches"] = double(matches.size());
}
BENCHMARK(BM_BruteForceRatioMatch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// What a tiled extraction of a 4097 x 1280 image hands to duplicate removal: 25 000 points, each found by
// every band that holds it (bands of 1536 columns every 1280, with a little jitter), in band order:
// about 30 000 keypoints.
std::vector<cv::KeyPoint> tiledKeypoints() {
    cv::RNG rng(17);
    std::vector<cv::Point2f> points(25000);
    for (cv::Point2f& p : points) p = {rng.uniform(0.f, 4097.f), rng.uniform(0.f, 1280.f)};
    std::vector<cv::KeyPoint> keypoints;
    for (int start = 0; start < 4097; start += 1280) {
        for (const cv::Point2f& p : points) {
            if (p.x >= start && p.x < start + 1536) {
                keypoints.emplace_back(p + cv::Point2f(rng.uniform(-0.3f, 0.3f), rng.uniform(-0.3f, 0.3f)), 4.f);
            }
        }
    }
    return keypoints;
}

template <typename Remove>
void removeDuplicates(benchmark::State& state, Remove remove) {
    const std::vector<cv::KeyPoint> keypoints = tiledKeypoints();
    cv::Mat descriptors(int(keypoints.size()), 128, CV_32F, cv::Scalar(1));
    size_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<cv::KeyPoint> work = keypoints;
        cv::Mat workDescriptors = descriptors.clone();
        state.ResumeTiming();
        remove(work, workDescriptors, 5.f);
        kept = work.size();
    }
    state.counters["keypoints"] = double(keypoints.size());
    state.counters["kept"] = double(kept);
}

void BM_RemoveDuplicateKeypoints(benchmark::State& state) {
    removeDuplicates(state, stitchsdk::FeatureExtractor::removeDuplicateKeypoints);
}
BENCHMARK(BM_RemoveDuplicateKeypoints)->Unit(benchmark::kMillisecond);

void BM_RemoveDuplicateKeypointsPairwise(benchmark::State& state) {
    removeDuplicates(state, streamtest::removeDuplicatesPairwise);
}
BENCHMARK(BM_RemoveDuplicateKeypointsPairwise)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
