// The plumbing around the streaming stitcher's three models, timed with the generated test models (small
// stand-ins, so the forward passes say nothing about the real networks): loading (from a buffer with its
// warm-up, and from a file), the unit detector per 1280 x 720 frame (letterbox, tensor, forward pass,
// decoding), and the keypoint model's tensor conversion and output decoding at 1280 x 720.
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "models/image_tensor.h"
#include "models/lightglue.h"
#include "models/unit_detector.h"
#include "models/xfeature.h"

namespace {

std::string modelPath(const char* name) {
    return std::string(STREAM_TEST_MODELS) + "/" + name;
}

const char* const kXFeature = "xfeat_2048_1280x720_fp16.onnx";
const char* const kLightglue = "lighterglue_L3_fp16.onnx";
const char* const kDetector = "best_int8.onnx";

std::vector<char> modelBytes(const char* name) {
    std::ifstream file(modelPath(name), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

#define SKIP_WITHOUT_MODELS(state)                                                             \
    if (modelBytes(kDetector).empty()) {                                                       \
        state.SkipWithError("test models not generated (configure with PANO_BUILD_TESTS=ON)"); \
        return;                                                                                \
    }

// A camera-like landscape frame, 1280 x 720: noise with a bright label on a dark frame at the place
// where the test detector finds one object. Turned back (720 x 1280) for intake at orientation 90.
cv::Mat frame(bool turnedBack) {
    cv::Mat image(720, 1280, CV_8UC3);
    cv::RNG(1).fill(image, cv::RNG::UNIFORM, 0, 256);
    const cv::Rect label(544, 200, 256, 384);
    cv::rectangle(image, label, cv::Scalar(0, 0, 0), 64);
    image(label).setTo(cv::Scalar(255, 255, 255));
    if (turnedBack) cv::rotate(image, image, cv::ROTATE_90_COUNTERCLOCKWISE);
    return image;
}

template <typename Model>
void loadFromBuffer(benchmark::State& state, const char* name) {
    SKIP_WITHOUT_MODELS(state);
    const std::vector<char> bytes = modelBytes(name);
    for (auto _ : state) {
        Model model(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(model.getModule());
    }
}

template <typename Model>
void loadFromFile(benchmark::State& state, const char* name) {
    SKIP_WITHOUT_MODELS(state);
    const std::string path = modelPath(name);
    for (auto _ : state) {
        Model model(path.c_str());
        benchmark::DoNotOptimize(model.getModule());
    }
}

// A buffer load includes the warm-up pass (XFeature's at 1280 x 720); a file load has none.
void BM_LoadXFeatureFromBuffer(benchmark::State& state) {
    loadFromBuffer<cvml::XFeature>(state, kXFeature);
}
void BM_LoadXFeatureFromFile(benchmark::State& state) {
    loadFromFile<cvml::XFeature>(state, kXFeature);
}
void BM_LoadLightglueFromBuffer(benchmark::State& state) {
    loadFromBuffer<cvml::Lightglue>(state, kLightglue);
}
void BM_LoadUnitDetectorFromBuffer(benchmark::State& state) {
    loadFromBuffer<cvml::UnitDetector>(state, kDetector);
}
void BM_LoadUnitDetectorFromFile(benchmark::State& state) {
    loadFromFile<cvml::UnitDetector>(state, kDetector);
}
BENCHMARK(BM_LoadXFeatureFromBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadXFeatureFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLightglueFromBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadUnitDetectorFromBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadUnitDetectorFromFile)->Unit(benchmark::kMillisecond);

// One frame of intake's detector step; Arg(1) is a portrait frame turned first, as at orientation 90.
void BM_UnitDetectorFrame(benchmark::State& state) {
    SKIP_WITHOUT_MODELS(state);
    const bool rotate = state.range(0) != 0;
    cvml::UnitDetector detector(modelPath(kDetector).c_str());
    const cv::Mat image = frame(rotate);
    std::vector<Object> objects;
    for (auto _ : state) {
        objects.clear();
        if (detector.infer(image, objects, rotate) != 0) state.SkipWithError("detector failed");
    }
    state.counters["objects"] = static_cast<double>(objects.size());
}
BENCHMARK(BM_UnitDetectorFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same step without the forward pass: letterbox, tensor, and the decoding of the 1600 candidates
// the forward pass answered.
void BM_UnitDetectorPlumbing(benchmark::State& state) {
    SKIP_WITHOUT_MODELS(state);
    const cv::Mat image = frame(false);
    const cv::Mat output = [&] {
        cvml::UnitDetector detector(modelPath(kDetector).c_str());
        cv::Mat boxed = image;
        std::vector<float> ratio;
        std::vector<float> pad;
        cvml::letter_box(ratio, pad, boxed, cv::Size(320, 320), 117, false, true);
        return detector.getModule()->forward({cvml::imageToTensor(boxed)}).at(0).clone();
    }();
    std::vector<Object> objects;
    for (auto _ : state) {
        cv::Mat boxed = image;
        std::vector<float> ratio;
        std::vector<float> pad;
        cvml::letter_box(ratio, pad, boxed, cv::Size(320, 320), 117, false, true);
        benchmark::DoNotOptimize(cvml::imageToTensor(boxed).data);
        std::vector<std::vector<float>> rows = cvml::detectionRows(output);
        cvml::postprocess(rows, 0.45f, 0.1f);
        objects.clear();
        cvml::mapToImage(rows, ratio, pad, image.size(), objects);
    }
    state.counters["objects"] = static_cast<double>(objects.size());
}
BENCHMARK(BM_UnitDetectorPlumbing)->Unit(benchmark::kMillisecond);

// The keypoint model's work around its forward pass at 1280 x 720 (the portrait frame of its warm-up):
// the image tensor and the decoding of 14 400 keypoints with their descriptors. Arg: 0 conversion,
// 1 decoding, 2 both.
void BM_XFeatureConversionAndDecoding(benchmark::State& state) {
    SKIP_WITHOUT_MODELS(state);
    const cv::Mat image = frame(true);
    const std::unique_ptr<cvml::ModelModule> module = [] {
        cvml::XFeature model(modelPath(kXFeature).c_str());
        return model.getModule()->clone();
    }();
    std::vector<cv::Mat> outputs;
    for (const cv::Mat& blob : module->forward({cvml::imageToTensor(image)})) outputs.push_back(blob.clone());
    std::vector<int> keypoints;
    std::vector<float> scores;
    std::vector<float> descriptors;
    for (auto _ : state) {
        if (state.range(0) != 1) benchmark::DoNotOptimize(cvml::imageToTensor(image).data);
        if (state.range(0) != 0) cvml::decodeXFeatureOutputs(outputs, keypoints, scores, descriptors);
    }
    state.counters["keypoints"] = static_cast<double>(outputs[2].total());
}
BENCHMARK(BM_XFeatureConversionAndDecoding)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The whole infer call of the stand-in at 1280 x 720, for scale.
void BM_XFeatureInfer(benchmark::State& state) {
    SKIP_WITHOUT_MODELS(state);
    cvml::XFeature model(modelPath(kXFeature).c_str());
    const cv::Mat image = frame(true);
    std::vector<int> keypoints;
    std::vector<float> scores;
    std::vector<float> descriptors;
    for (auto _ : state) {
        if (model.infer(image, keypoints, scores, descriptors) != 0) state.SkipWithError("infer failed");
    }
}
BENCHMARK(BM_XFeatureInfer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
