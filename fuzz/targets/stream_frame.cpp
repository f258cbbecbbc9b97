// Camera frame records through the streaming stitcher's C processFrame, with any field values and a
// buffer of exactly the bytes the record's format and sizes call for (the interface's one demand on the
// caller), between a start and a stop (which stitches what was kept) or a reset.
//
// Input: an engine byte (even: SIFT and brute force; odd: XFeat and LightGlue), an end byte (even:
// reset, odd: stop), then up to 8 frames of: a kind byte (1: null record, 2: null answer, 3: null
// buffer, else a full call), bufferFormat, frameWidth, frameHeight, orientation (int32), frameTimestamp
// (int64), accelerometer and gyroscope (3 floats each), imuTimestamp (int64), the pixel source
// (camera_pixels.h) and a patch of pixel bytes (16-bit length).
#include <cstdint>
#include <cstring>
#include <string>

#include "frame_data.h"
#include "fuzz/camera_pixels.h"
#include "fuzz/expect.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/stream_models.h"
#include "pano/testing/guard_page_buffer.h"
#include "pano/testing/temp_dir.h"
#include "stitch_sdk.h"

namespace {

using pano::fuzz::expect;

constexpr int kMaxFrames = 8;
// Frames whose buffer would be larger are not sent: 1280 x 720 BGR, a preview camera frame, keeps a
// run of eight frames within seconds.
constexpr int64_t kMaxFrameBytes = int64_t{1280} * 720 * 3;

thread_local int tErrors = 0;

void onReset() {}
void onError(ErrorCode) {
    ++tErrors;
}
void onResult(StitchOutput* output) {
    expect(output != nullptr, "the result callback gets a record");
    expect(output->numImages <= 0 || output->homography != nullptr, "each image has its homography");
    expect(std::memchr(output->panoPath, '\0', sizeof(output->panoPath)) != nullptr, "panoPath is terminated");
}

// An engine of the harness's configuration, kept for the whole run (each input starts it anew).
void* buildEngine(bool learned) {
    if (learned) pano::fuzz::loadStreamTestModels();
    static const pano::testing::TempDir dir("pano-fuzz-frame");
    const std::string out = dir / (learned ? "learned" : "sift");
    const std::string config =
        learned ? pano::fuzz::streamConfig("XFEATURE", "LIGHTGLUE", 6) : pano::fuzz::streamConfig("SIFT", "BF", 6);
    return initStitcherFromBuffer(config.data(), config.size(), out.c_str(), onReset, onResult, onError);
}

void* engine(bool learned) {
    static void* const sift = buildEngine(false);
    static void* const withModels = buildEngine(true);
    return learned ? withModels : sift;
}

// The bytes a record's buffer must hold: 0 when the record names no picture (a side below 1, another
// format) and the engine must not read it.
int64_t bufferBytes(const FrameDataInput& record) {
    const int64_t width = record.frameWidth;
    const int64_t height = record.frameHeight;
    if (width < 1 || height < 1) return 0;
    // Sides are 32-bit, so the pixel count stays below 2^62; a picture of more pixels than the cap
    // answers its pixel count (beyond the cap) before any multiple of it can overflow.
    const int64_t pixels = width * height;
    switch (record.bufferFormat) {
        case 0:
        case 1:
            return pixels > kMaxFrameBytes ? pixels : (pixels * 3 + 1) / 2;
        case 4:
            return pixels > kMaxFrameBytes ? pixels : pixels * 3;
        default:
            return 0;
    }
}

void sendFrame(void* handle, pano::fuzz::FuzzInput& input) {
    const uint8_t kind = input.take<uint8_t>();
    FrameDataInput record{};
    record.bufferFormat = input.take<int32_t>();
    record.frameWidth = input.take<int32_t>();
    record.frameHeight = input.take<int32_t>();
    record.orientation = input.take<int32_t>();
    record.frameTimestamp = input.take<int64_t>();
    for (float& value : record.accelerometer) value = input.take<float>();
    for (float& value : record.gyroscope) value = input.take<float>();
    record.imuTimestamp = input.take<int64_t>();
    const pano::fuzz::PixelSource source = pano::fuzz::PixelSource::read(input);
    const auto patch = input.bytes();

    const int64_t bytes = bufferBytes(record);
    if (bytes > kMaxFrameBytes) return;
    pano::testing::GuardPageBuffer buffer(static_cast<size_t>(bytes));
    const auto layout = record.bufferFormat == 4   ? pano::fuzz::PixelLayout::BGR
                        : record.bufferFormat == 1 ? pano::fuzz::PixelLayout::NV12
                                                   : pano::fuzz::PixelLayout::NV21;
    pano::fuzz::fillPixels(buffer.data(), buffer.size(), layout, record.frameWidth, record.frameHeight, 0, source,
                           patch.data, patch.size);
    record.frameBuffer = kind == 3 ? nullptr : buffer.data();

    FrameDataOutput answer;
    FrameOutput_Init(&answer);
    tErrors = 0;
    const int result = processFrame(handle, kind == 1 ? nullptr : &record, kind == 2 ? nullptr : &answer);
    expect(result == 0 || result == 1, "processFrame answers 0 or 1");
    expect((result == 1) == (tErrors > 0), "processFrame answers 1 exactly when it reported an error");
    expect((answer.numBoxes > 0) == (answer.boxData != nullptr), "boxData holds the boxes, if any");
    expect(std::memchr(answer.localPath, '\0', sizeof(answer.localPath)) != nullptr, "localPath is terminated");
    FrameOutput_Free(&answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pano::fuzz::FuzzInput input(data, size);
    void* handle = engine(input.take<uint8_t>() % 2 != 0);
    const bool stitch = input.take<uint8_t>() % 2 != 0;
    expect(handle != nullptr, "the harness's engines are built");
    expect(startStitcher(handle, 0.f) == 0, "startStitcher answers 0");
    for (int i = 0; i < kMaxFrames && input.left() > 0; ++i) sendFrame(handle, input);
    expect((stitch ? stopStitcher(handle) : resetStitcherAsync(handle)) == 0, "stop and reset answer 0");
    return 0;
}
