// What one evaluation of a 1080 x 1920 photo costs: the two network runs, and everything else (the
// two warps into the inputs, tensor packing, decoding with the objectness early exit, suppression,
// Hough, the verdict), the latter against a blobFromImage letterbox plus a plain full-sigmoid decode
// on the same outputs.
//
// The detector stand-in gives one candidate per mostly red 8-pixel input cell; green widens its boxes
// (quality_models.py). The "shelf" photo has 40 yellow-red price tags of about 2 x 2 cells, so that
// candidates overlap and suppression thins them as a real detector's would; the "block" photo is a
// large red block of about 2400 non-overlapping one-cell candidates, a worst case for suppression.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "grading.h"
#include "runtime/onnx_model.h"
#include "shotgrade/evaluator.h"

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;
constexpr float kAngleThreshold = 10;
constexpr float kAreaThreshold = 0.3f;

// The using-declarations make these members public here, so that the benchmarks can run the
// session by itself, read the raw outputs and put the baseline's candidates through the engine's
// own suppression.
class Detector : public YOLOv5 {
public:
    using YOLOv5::mAnchors;
    using YOLOv5::mCandidates;
    using YOLOv5::mConfThresh;
    using YOLOv5::mInputHeight;
    using YOLOv5::mInputs;
    using YOLOv5::mInputWidth;
    using YOLOv5::mInterpreter;
    using YOLOv5::mObjects;
    using YOLOv5::mOutputs;
    using YOLOv5::mPadX;
    using YOLOv5::mPadY;
    using YOLOv5::mScaledHeight;
    using YOLOv5::mScaledWidth;
    using YOLOv5::suppressCandidates;
};

class Segmenter : public Unet {
public:
    using Unet::mInputHeight;
    using Unet::mInputs;
    using Unet::mInputWidth;
    using Unet::mInterpreter;
    using Unet::mOutputs;
};

// Colours are in RGBA order. Tags start at x = 40 to 950 and y = 120 to 1560, so all 40 lie whole
// inside the photo.
cv::Mat shelfPhoto() {
    cv::Mat rgba(kHeight, kWidth, CV_8UC4, cv::Scalar(25, 0, 45, 255));
    for (int row = 0; row < 5; ++row) {
        const int y = 120 + 360 * row;
        for (int column = 0; column < 8; ++column) {
            rgba(cv::Rect(40 + 130 * column, y, 60, 60)).setTo(cv::Scalar(255, 150, 0, 255));
        }
        // The line's centre is 140 pixels below the tags' lower edge, so even at 16 pixels thick
        // it touches no tag of its row or the next, which starts 160 pixels further down.
        cv::line(rgba, cv::Point(0, y + 200), cv::Point(kWidth, y + 200), cv::Scalar::all(255), 16);
    }
    return rgba;
}

cv::Mat blockPhoto() {
    cv::Mat rgba(kHeight, kWidth, CV_8UC4, cv::Scalar(25, 0, 45, 255));
    // At three photo pixels to one input pixel, an 8-pixel cell spans 24 photo pixels, so the
    // block covers 40 x 60 = 2400 cells.
    rgba(cv::Rect(60, 240, 960, 1440)).setTo(cv::Scalar(235, 0, 0, 255));
    for (const int y : {420, 1000, 1580}) {
        cv::line(rgba, cv::Point(0, y), cv::Point(kWidth, y), cv::Scalar::all(255), 24);
    }
    return rgba;
}

struct Bench {
    Detector detector;
    Segmenter segmenter;
    cv::Mat photos[2];
};

// One instance serves every benchmark, built on first use and filled by setUp. The models keep the
// inputs, outputs and lists of their last run, so a benchmark that reads outputs must first
// produce them for its own photo.
Bench& bench() {
    static Bench b;
    return b;
}

const cv::Mat& photo(const benchmark::State& state) {
    return bench().photos[state.range(0)];
}

// The argument is an index into the benchmark's arguments, not a thread count. OpenCV's setting is
// global to the process, so each benchmark sets it anew instead of inheriting the previous one's.
void setThreads(const benchmark::State& state, int argument) {
    cv::setNumThreads(static_cast<int>(state.range(argument)));
}

void preprocessBoth(const cv::Mat& rgba) {
    Bench& b = bench();
    b.detector.preprocess(rgba.data, rgba.cols, rgba.rows, rgba.step);
    b.segmenter.preprocess(rgba.data, rgba.cols, rgba.rows, rgba.step);
}

// Calls the sessions directly, without packing or decoding, on whatever the last preprocessing
// left in the inputs.
void forwardBoth() {
    Bench& b = bench();
    b.detector.mInterpreter->runSession(b.detector.mInputs, b.detector.mOutputs);
    b.segmenter.mInterpreter->runSession(b.segmenter.mInputs, b.segmenter.mOutputs);
}

// Slot 0 is reserved for the verdict. The detector must go first: its count n lands in slot 1,
// followed by five values per detection, and the segment count comes after them at 2 + 5n.
std::vector<float> postprocessBoth(const cv::Mat& rgba) {
    Bench& b = bench();
    std::vector<float> result{0};
    b.detector.postprocess(rgba.cols, rgba.rows, result);
    b.segmenter.postprocess(rgba.cols, rgba.rows, result);
    Evaluator::evaluate(result, kAngleThreshold, kAreaThreshold);
    return result;
}

// The comparison: blobFromImage on a letterboxed (detector) and a stretched (segmenter) copy.
void baselinePreprocess(const cv::Mat& rgba, cv::Mat& detectorBlob, cv::Mat& segmenterBlob) {
    const Detector& d = bench().detector;
    const Segmenter& s = bench().segmenter;
    // The smaller ratio makes the whole photo fit. For a 640 x 640 input, 1080 x 1920 scales by
    // 1/3 to 360 x 640, with 140 columns of padding on each side.
    const float scale =
        std::min(static_cast<float>(d.mInputWidth) / rgba.cols, static_cast<float>(d.mInputHeight) / rgba.rows);
    const cv::Size scaled(cvRound(rgba.cols * scale), cvRound(rgba.rows * scale));
    cv::Mat small, rgb, boxed;
    cv::resize(rgba, small, scaled, 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(small, rgb, cv::COLOR_RGBA2RGB);
    const int left = (d.mInputWidth - scaled.width) / 2;
    const int top = (d.mInputHeight - scaled.height) / 2;
    // The bottom and right borders take what remains after top and left, so an odd amount of
    // padding still adds up to the exact input size.
    cv::copyMakeBorder(rgb, boxed, top, d.mInputHeight - scaled.height - top, left, d.mInputWidth - scaled.width - left,
                       cv::BORDER_CONSTANT, cv::Scalar::all(0));
    // Scales bytes to 0..1 as floats in planar layout. Channels are not swapped by default, so the
    // order stays RGB.
    detectorBlob = cv::dnn::blobFromImage(boxed, 1 / 255.0);
    cv::resize(rgba, small, cv::Size(s.mInputWidth, s.mInputHeight), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(small, rgb, cv::COLOR_RGBA2RGB);
    segmenterBlob = cv::dnn::blobFromImage(rgb, 1 / 255.0);
}

// The comparison: every value through the sigmoid, every cell decoded, then the same suppression.
std::vector<Object> baselineDecode() {
    Detector& d = bench().detector;
    // Works in the detector's own lists, since suppressCandidates reads them. This discards the
    // results of the engine's last decode, so a caller that needs those must copy them first.
    d.mCandidates.clear();
    d.mObjects.clear();
    for (const auto& [name, raw] : d.mOutputs) {
        cv::Mat values = raw.reshape(1, static_cast<int>(raw.total()));
        // The clone gives the result a buffer of its own. The reshaped Mat shares the network's
        // output, and writing there would make the next iteration apply the sigmoid twice.
        cv::exp(-values, values = values.clone());
        values = 1 / (1 + values);
        const int gh = raw.size[2], gw = raw.size[3], channels = raw.size[4];
        // Input pixels per grid cell, which also selects the anchors: an input 640 high with an
        // 80-row grid gives 8.
        const int stride = d.mInputHeight / gh;
        const auto& anchors = d.mAnchors.at(stride);
        const float* all = values.ptr<float>();
        for (int a = 0; a < 3; ++a) {
            for (int y = 0; y < gh; ++y) {
                for (int x = 0; x < gw; ++x) {
                    // Values are stored by anchor, then row, then column, with the channels
                    // together. On an 80 x 80 grid, anchor 1, row 2, column 3 is cell 3 + 80 * (2
                    // + 80) = 6563.
                    const float* v = all + static_cast<size_t>(channels) * (x + gw * (y + a * gh));
                    // Stays at -1 unless a class passes the threshold, which is how the test below
                    // recognises an empty cell.
                    float best = -1;
                    int label = 0;
                    for (int k = 5; k < channels; ++k) {
                        // Channel 4 is the objectness and class scores start at channel 5. On a
                        // tie the lower label wins, as a later score must be strictly greater.
                        const float score = v[k] * v[4];
                        if (score > d.mConfThresh && score > best) {
                            best = score;
                            label = k - 5;
                        }
                    }
                    if (best <= 0) continue;
                    Object o;
                    // The centre may lie from half a cell before the cell's origin to one and a
                    // half past it. A value of 0.5 in column 10 at stride 8 gives (1 - 0.5 + 10) *
                    // 8 = 84.
                    o.x = (2 * v[0] - 0.5f + x) * stride;
                    o.y = (2 * v[1] - 0.5f + y) * stride;
                    // A value of 0.5 gives the anchor's own width, and the upper limit of 1 gives
                    // four times that.
                    o.w = (2 * v[2]) * (2 * v[2]) * anchors[a][0];
                    o.h = (2 * v[3]) * (2 * v[3]) * anchors[a][1];
                    o.score = best;
                    o.label = label;
                    if (d.convertAndVerifyBox(o)) d.mCandidates.push_back(o);
                }
            }
        }
    }
    // A stable sort keeps equal scores in scan order, so suppression gets the same sequence on
    // every run.
    std::stable_sort(d.mCandidates.begin(), d.mCandidates.end(), Object::compare);
    d.suppressCandidates();
    return d.mObjects;
}

// Sets the thread count and runs both networks on the photo: the outputs the postprocessing reads.
const cv::Mat& withOutputs(const benchmark::State& state) {
    setThreads(state, 1);
    const cv::Mat& rgba = photo(state);
    preprocessBoth(rgba);
    forwardBoth();
    return rgba;
}

void BM_Evaluate(benchmark::State& state) {
    setThreads(state, 1);
    Bench& b = bench();
    const cv::Mat& rgba = photo(state);
    // The result starts afresh with its verdict slot on each pass, because the stages append to
    // it.
    for (auto _ : state) {
        std::vector<float> result{0};
        shotgrade::evaluatePixels(b.detector, b.segmenter, rgba.data, rgba.cols, rgba.rows, rgba.step, kAngleThreshold,
                                  kAreaThreshold, result);
        benchmark::DoNotOptimize(result.data());
    }
}

void BM_Forward(benchmark::State& state) {
    setThreads(state, 1);
    // Packed once, outside the timing: the loop runs the networks on the same inputs again and
    // again.
    preprocessBoth(photo(state));
    for (auto _ : state) forwardBoth();
}

void BM_NonNetwork(benchmark::State& state) {
    // The networks run once here, untimed. Each pass then packs the inputs again but decodes these
    // same outputs.
    const cv::Mat& rgba = withOutputs(state);
    for (auto _ : state) {
        preprocessBoth(rgba);
        benchmark::DoNotOptimize(postprocessBoth(rgba).data());
    }
}

void BM_Preprocess(benchmark::State& state) {
    setThreads(state, 1);
    for (auto _ : state) preprocessBoth(photo(state));
}

// Times one model's postprocessing alone. The result starts empty, without a verdict slot, since
// no verdict is computed here.
void postprocessLoop(benchmark::State& state, BaseModel& model) {
    const cv::Mat& rgba = withOutputs(state);
    for (auto _ : state) {
        std::vector<float> result;
        model.postprocess(rgba.cols, rgba.rows, result);
        benchmark::DoNotOptimize(result.data());
    }
}

void BM_Decode(benchmark::State& state) {
    postprocessLoop(state, bench().detector);
    // Both lists are those of the last pass: the candidates before suppression and the objects
    // left after it.
    state.counters["candidates"] = static_cast<double>(bench().detector.mCandidates.size());
    state.counters["kept"] = static_cast<double>(bench().detector.mObjects.size());
}

void BM_Hough(benchmark::State& state) {
    postprocessLoop(state, bench().segmenter);
}

// The blobs are built for their cost only and never reach a network; decoding reads the outputs
// made before the loop. The segmenter's postprocessing is the engine's own, so it adds the same
// work to both sides.
void BM_BaselineNonNetwork(benchmark::State& state) {
    const cv::Mat& rgba = withOutputs(state);
    cv::Mat detectorBlob, segmenterBlob;
    for (auto _ : state) {
        baselinePreprocess(rgba, detectorBlob, segmenterBlob);
        benchmark::DoNotOptimize(baselineDecode().data());
        std::vector<float> result;
        bench().segmenter.postprocess(rgba.cols, rgba.rows, result);
        benchmark::DoNotOptimize(result.data());
    }
}

void BM_BaselinePreprocess(benchmark::State& state) {
    setThreads(state, 1);
    cv::Mat detectorBlob, segmenterBlob;
    for (auto _ : state) baselinePreprocess(photo(state), detectorBlob, segmenterBlob);
}

void BM_BaselineDecode(benchmark::State& state) {
    withOutputs(state);
    for (auto _ : state) benchmark::DoNotOptimize(baselineDecode().data());
}

// Arguments: photo (0 shelf, 1 block), OpenCV threads. CPU time is that of every thread of the process.
void photosAndThreads(benchmark::internal::Benchmark* b) {
    b->ArgNames({"photo", "threads"})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
    // The shelf photo runs at each thread count and the block only at 4, which makes four runs per
    // benchmark.
    for (const int threads : {4, 2, 1}) b->Args({0, threads});
    b->Args({1, 4});
}

BENCHMARK(BM_Evaluate)->Apply(photosAndThreads);
BENCHMARK(BM_Forward)->Apply(photosAndThreads);
BENCHMARK(BM_NonNetwork)->Apply(photosAndThreads);
BENCHMARK(BM_BaselineNonNetwork)->Apply(photosAndThreads);
BENCHMARK(BM_Preprocess)->Apply(photosAndThreads);
BENCHMARK(BM_BaselinePreprocess)->Apply(photosAndThreads);
BENCHMARK(BM_Decode)->Apply(photosAndThreads);
BENCHMARK(BM_BaselineDecode)->Apply(photosAndThreads);
BENCHMARK(BM_Hough)->Apply(photosAndThreads);

// Loads the models and checks that both decodes find the same detections on both photos.
bool setUp() {
    Bench& b = bench();
    const std::string models = SHOTGRADE_TEST_MODELS;
    const std::string detector = b.detector.init(models + "/yolo_test_640.onnx", "");
    const std::string segmenter = b.segmenter.init(models + "/unet_test_256.onnx", "");
    // init returns an error text, empty on success, so both messages are printed when either model
    // fails.
    if (!detector.empty() || !segmenter.empty()) {
        std::fprintf(stderr, "cannot load the models: %s %s\n", detector.c_str(), segmenter.c_str());
        return false;
    }
    b.photos[0] = shelfPhoto();
    b.photos[1] = blockPhoto();
    for (int i = 0; i < 2; ++i) {
        preprocessBoth(b.photos[i]);
        forwardBoth();
        const std::vector<float> ours = postprocessBoth(b.photos[i]);
        const size_t candidates = b.detector.mCandidates.size();
        // Copied before the baseline runs, because baselineDecode clears and refills the same
        // lists.
        const std::vector<Object> objects = b.detector.mObjects;
        const std::vector<Object> baseline = baselineDecode();
        // Sizes are compared first, so the loop never indexes past the shorter list. Detections
        // are then matched by position, which relies on both lists having the same order.
        bool same = baseline.size() == objects.size();
        for (size_t k = 0; same && k < objects.size(); ++k) {
            // Scores get a small tolerance for rounding, while the box values must match exactly.
            same = std::fabs(baseline[k].score - objects[k].score) < 1e-6f && baseline[k].x == objects[k].x &&
                   baseline[k].w == objects[k].w;
        }
        // With n = 40 detections, the segment count printed below is at 2 + 5 * 40 = 202.
        const size_t n = static_cast<size_t>(ours[1]);
        std::printf("photo %d (%s): %zu candidates, %zu detections, %.0f segments, verdict %.0f; baseline decode %s\n",
                    i, i == 0 ? "shelf" : "block", candidates, n, ours[2 + 5 * n], ours[0],
                    same ? "agrees" : "DIFFERS");
        // A disagreement stops the program before any timing, since the two decodes would not be
        // doing equal work.
        if (!same) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Unknown arguments are rejected before the models load. setUp must succeed before the
    // benchmarks run, as they take the models and photos from bench() unchecked.
    if (benchmark::ReportUnrecognizedArguments(argc, argv) || !setUp()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
