// A model file's bytes for the shot evaluator's two loaders (YOLOv5 and Unet init, which read the file
// the application names), then, when it loads, one evaluation of a shelf photo: a model the loader
// accepts must run or fail with a message, never corrupt memory or exhaust it.
//
// Input: a loader byte (even: the detector, odd: the segmenter), then the file's bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/camera_pixels.h"
#include "fuzz/expect.h"
#include "fuzz/fuzz_input.h"
#include "pano/testing/temp_dir.h"
#include "shotgrade/unet.h"
#include "shotgrade/yolov5.h"

namespace {

using pano::fuzz::expect;

constexpr int kPhotoWidth = 320;
constexpr int kPhotoHeight = 240;

const std::vector<uint8_t>& photo() {
    static const std::vector<uint8_t> rgba = [] {
        std::vector<uint8_t> pixels(size_t(kPhotoWidth) * kPhotoHeight * 4);
        pano::fuzz::PixelSource view;
        view.mode = 1;
        view.x = 0.3f;
        view.y = 0.2f;
        view.zoom = 1;
        pano::fuzz::fillPixels(pixels.data(), pixels.size(), pano::fuzz::PixelLayout::RGBA, kPhotoWidth, kPhotoHeight,
                               0, view, nullptr, 0);
        return pixels;
    }();
    return rgba;
}

const std::string& modelPath() {
    static const pano::testing::TempDir dir("pano-fuzz-quality-model");
    static const std::string path = dir / "model.onnx";
    return path;
}

void writeModel(const uint8_t* bytes, size_t size) {
    FILE* file = std::fopen(modelPath().c_str(), "wb");
    expect(file != nullptr, "the scratch folder takes a file");
    expect(std::fwrite(bytes, 1, size, file) == size && std::fclose(file) == 0, "the model file is written");
}

void loadAndRun(BaseModel& model) {
    if (!model.init(modelPath(), "").empty()) return;
    std::vector<float> result;
    const std::string error = model.infer(photo().data(), kPhotoWidth, kPhotoHeight, kPhotoWidth * 4, result);
    if (!error.empty()) return;
    expect(!result.empty() && result[0] >= 0 && 1 + 5 * static_cast<size_t>(result[0]) == result.size(),
           "a model answers a count and five values per finding");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pano::fuzz::FuzzInput input(data, size);
    const bool segmenter = input.take<uint8_t>() % 2 != 0;
    writeModel(input.rest(), input.left());
    if (segmenter) {
        Unet model;
        loadAndRun(model);
    } else {
        YOLOv5 model;
        loadAndRun(model);
    }
    return 0;
}
