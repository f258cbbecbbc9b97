// Result assembly of the streaming stitcher on 20 keyframes of 720 x 1280 cut from a simulated sweep, with
// their true pairwise matrices, into a panorama at most 4000 wide: the whole of updateStitchResult (what
// the operator waits for after the last pair), its parts, and painting each keyframe over the whole
// canvas instead of the rectangle it reaches. Also the rectification on 100 keyframes. Times are wall
// clock; CPU is the whole process's (OpenCV's warps and resizes run on its worker threads).
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pano/testing/temp_dir.h"
#include "simulated_keyframes.h"
#include "stitch/stitch_utils/corner_mapping.h"
#include "stitch/stitch_utils/homography_chain.h"
#include "stitch/stitch_utils/panorama_layout.h"
#include "stitch/stitch_utils/panorama_painting.h"
#include "stitch/stitch_utils/rectification.h"
#include "stitch/stitcher.h"
#include "stitcher_test_peer.h"

namespace {

using stitchsdk::StitcherTestPeer;

constexpr size_t kMaxPanoWidth = 4000;
constexpr size_t kMaxPanoHeight = 2000;

struct Fixture {
    pano::testing::TempDir dir{"stream-assembly-bench"};
    streamtest::SimulatedKeyframes keyframes;
    std::vector<cv::Point2f> corners = stitchsdk::imageCorners(720, 1280);
    std::vector<cv::Mat> laid_out;  // global matrices after the layout steps, ready to paint

    Fixture() {
        streamtest::KeyframeSweepSettings settings;
        settings.count = 20;
        settings.scene = {6000, 1400};
        keyframes = streamtest::simulateKeyframes(dir.path(), settings);
        laid_out = layOut();
    }

    // The layout steps of the assembly, in its order.
    std::vector<cv::Mat> layOut() const {
        std::vector<cv::Mat> homographies;
        for (const cv::Mat& m : keyframes.pairwise) homographies.push_back(m.clone());
        stitchsdk::remapToFirstAnchor(homographies, corners);
        float score = 0;
        stitchsdk::updateByPOV(homographies, corners, score);
        stitchsdk::updateROI(homographies, corners, kMaxPanoWidth);
        stitchsdk::rectifyHorizontally(homographies, corners);
        stitchsdk::rectifyVertically(homographies, corners);
        stitchsdk::updateROI(homographies, corners, kMaxPanoWidth);
        return homographies;
    }
};

const Fixture& fixture() {
    static const Fixture instance;
    return instance;
}

void onReset() {}
void onResult(StitchOutput*) {}
void onError(ErrorCode) {}

void UpdateStitchResult(benchmark::State& state) {
    const Fixture& f = fixture();
    const nlohmann::json config = {{"feature_width", 640},
                                   {"feature_height", 480},
                                   {"max_num_keyframes", 40},
                                   {"max_pano_width", kMaxPanoWidth},
                                   {"max_pano_height", kMaxPanoHeight},
                                   {"key_frame_sep", 300},
                                   {"thresh_score", 0.5},
                                   {"feature_detector_type", "SIFT"},
                                   {"feature_matcher_type", "BF"},
                                   {"refine_homography", 0}};
    const std::string text = config.dump();
    const std::string out = f.dir / "out";
    stitchsdk::Stitcher stitcher(text.data(), text.size(), out.c_str(), onReset, onResult, onError);
    stitchsdk::Frame first;
    first.width = f.keyframes.buffer.width;
    first.height = f.keyframes.buffer.height;
    first.orientation = f.keyframes.orientation;
    StitcherTestPeer::keyframes(stitcher).push_back(first);
    for (auto _ : state) {
        state.PauseTiming();
        stitchsdk::StitchResult& result = StitcherTestPeer::result(stitcher);
        result.clear();
        result.image_paths = f.keyframes.paths;
        for (const cv::Mat& m : f.keyframes.pairwise) result.homographies.push_back(m.clone());
        state.ResumeTiming();
        if (stitcher.updateStitchResult() != 0) state.SkipWithError("assembly failed");
    }
    const StitchOutput& output = StitcherTestPeer::output(stitcher);
    state.counters["pano_width"] = output.panoWidth;
    state.counters["pano_height"] = output.panoHeight;
}
BENCHMARK(UpdateStitchResult)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(3);

void LayOut(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fixture().layOut());
}
BENCHMARK(LayOut)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void ReadKeyframes(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& path : fixture().keyframes.paths) benchmark::DoNotOptimize(cv::imread(path));
    }
}
BENCHMARK(ReadKeyframes)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Painting as the assembly does it: each keyframe into the canvas rectangle it can reach.
void PaintInRectangles(benchmark::State& state) {
    const Fixture& f = fixture();
    cv::Mat pano;
    for (auto _ : state) {
        stitchsdk::generatePanorama(f.laid_out, f.keyframes.paths, pano, 2 * kMaxPanoWidth);
    }
    state.counters["canvas_width"] = pano.cols;
    state.counters["canvas_height"] = pano.rows;
}
BENCHMARK(PaintInRectangles)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The same canvas with every keyframe warped over all of it (bilinear, transparent border).
void PaintWholeCanvas(benchmark::State& state) {
    const Fixture& f = fixture();
    cv::Rect box;
    stitchsdk::getBoundingBox(f.laid_out, f.corners, box);
    const cv::Matx33d offset = stitchsdk::translation(-box.x, -box.y);
    for (auto _ : state) {
        cv::Mat canvas = cv::Mat::zeros(box.size(), CV_8UC3);
        for (size_t i = 0; i < f.laid_out.size(); ++i) {
            const cv::Mat image = cv::imread(f.keyframes.paths[i]);
            cv::warpPerspective(image, canvas, cv::Mat(offset * stitchsdk::toMatx33d(f.laid_out[i])), box.size(),
                                cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
        }
        benchmark::DoNotOptimize(canvas.data);
    }
}
BENCHMARK(PaintWholeCanvas)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void WritePanorama(benchmark::State& state) {
    const Fixture& f = fixture();
    cv::Mat pano;
    stitchsdk::generatePanorama(f.laid_out, f.keyframes.paths, pano, 2 * kMaxPanoWidth);
    const std::string path = f.dir / "panorama_bench.jpg";
    for (auto _ : state) cv::imwrite(path, pano, {cv::IMWRITE_JPEG_QUALITY, 90});
}
BENCHMARK(WritePanorama)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The border search is cubic in the keyframes: 100 keyframes of a leaning, fanning sweep.
void Rectify100Keyframes(benchmark::State& state) {
    std::vector<cv::Mat> layout;
    for (int i = 0; i < 100; ++i) {
        const double a = 0.002 * i;
        cv::Mat m = (cv::Mat_<float>(3, 3) << std::cos(a), -std::sin(a), 300.0 * i, std::sin(a), std::cos(a), 2.0 * i,
                     1e-6 * i, 0, 1);
        layout.push_back(m);
    }
    const std::vector<cv::Point2f> corners = stitchsdk::imageCorners(720, 1280);
    for (auto _ : state) {
        std::vector<cv::Mat> list = layout;
        stitchsdk::rectifyHorizontally(list, corners);
        stitchsdk::rectifyVertically(list, corners);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(Rectify100Keyframes)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
