// The shot evaluator's evaluate as the binding runs it (evaluatePixels) with the generated detector and
// segmenter loaded: any bitmap sizes and row stride with a buffer of stride x height bytes (an Android
// bitmap's), any pixels and any angle and area thresholds.
//
// Input: width, height (int32), stride (uint32; 0 for 4 x width), the angle and area thresholds (float),
// the pixel source (camera_pixels.h), then pixel bytes.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/camera_pixels.h"
#include "fuzz/expect.h"
#include "fuzz/fuzz_input.h"
#include "grading.h"
#include "pano/testing/guard_page_buffer.h"
#include "shotgrade/evaluator.h"

namespace {

using pano::fuzz::expect;

// Bitmaps with more bytes are not judged: 4096 x 4096 RGBA keeps a run within a second.
constexpr int64_t kMaxBitmapBytes = int64_t{4096} * 4096 * 4;

struct Models {
    YOLOv5 detector;
    Unet segmenter;
    Models() {
        const std::string folder = FUZZ_QUALITY_MODELS;
        expect(shotgrade::initModels(detector, segmenter, folder + "/yolo_test_64.onnx", "",
                                     folder + "/unet_test_64.onnx"),
               "the test models load");
    }
};

// The result vector's layout: [quality, n, n x 5 values, m, m x 5 values], every value finite.
void checkResult(const std::vector<float>& result) {
    expect(!result.empty(), "a result holds the quality");
    const float quality = result[0];
    expect(quality == Evaluator::kFailed || quality == Evaluator::kGood || quality == Evaluator::kLowCoverage ||
               quality == Evaluator::kTilted,
           "the quality is one of the four values");
    if (quality == Evaluator::kFailed) return;
    for (const float value : result) expect(std::isfinite(value), "every finding is finite");
    const size_t n = static_cast<size_t>(result.at(1));
    const size_t segmentsAt = 2 + 5 * n;
    expect(segmentsAt < result.size(), "the detections fit");
    expect(result.size() == segmentsAt + 1 + 5 * static_cast<size_t>(result[segmentsAt]), "the segments fit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Models models;
    pano::fuzz::FuzzInput input(data, size);
    const int32_t width = input.take<int32_t>();
    const int32_t height = input.take<int32_t>();
    uint32_t stride = input.take<uint32_t>();
    const float angleThreshold = input.take<float>();
    const float areaThreshold = input.take<float>();
    const pano::fuzz::PixelSource source = pano::fuzz::PixelSource::read(input);
    if (stride == 0 && width > 0) stride = static_cast<uint32_t>(std::min<int64_t>(int64_t{width} * 4, UINT32_MAX));

    const int64_t bytes = width > 0 && height > 0 ? int64_t{stride} * height : 0;
    if (bytes > kMaxBitmapBytes) return 0;
    pano::testing::GuardPageBuffer bitmap(static_cast<size_t>(bytes));
    pano::fuzz::fillPixels(bitmap.data(), bitmap.size(), pano::fuzz::PixelLayout::RGBA, width, height, stride, source,
                           input.rest(), input.left());
    std::vector<float> result{0};
    shotgrade::evaluatePixels(models.detector, models.segmenter, bitmap.data(), width, height, stride, angleThreshold,
                              areaThreshold, result);
    checkResult(result);
    return 0;
}
