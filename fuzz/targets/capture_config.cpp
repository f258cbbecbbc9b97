// The guided capture stitcher's configuration as its binding's init builds it (the three strings, the
// two sensor flags and the four sizes on top of the defaults), then a short task under it: a sensor
// reading, preview frames of the configured size, a shot when one is reported, stop and free. Whatever
// verify accepts must run; whatever it refuses, init must refuse with the same code.
//
// Input: three strings (8-bit length and bytes), a flags byte (bit 0 gyroscope, 1 gravity, 2 free mode,
// 3 shoot manually), panoWidth, panoHeight, previewWidth, previewHeight (int32), a sensor reading (8-bit
// count, then that many floats), then up to 4 frames of the pixel source (camera_pixels.h) and a patch of
// pixel bytes (16-bit length).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/camera_pixels.h"
#include "fuzz/expect.h"
#include "fuzz/fuzz_input.h"
#include "pano/testing/guard_page_buffer.h"
#include "pano/testing/temp_dir.h"
#include "stitcher/stitch_config.h"
#include "stitcher/stitcher.h"

namespace {

using pano::fuzz::expect;
using Retail::StitchError;

constexpr int kMaxFrames = 4;
// Configurations that verify accepts with larger buffers are not run: the panorama bitmaps and the
// preview frames of this size keep a run within a second (verify itself allows 64 million pixels).
constexpr int64_t kMaxPanoramaPixels = int64_t{2048} * 2048;
constexpr int64_t kMaxPreviewPixels = int64_t{1920} * 1080;

// The task folder, emptied for every input.
const std::string& taskDir() {
    static const pano::testing::TempDir dir("pano-fuzz-capture");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(entry);
    return dir.path();
}

void runTask(Retail::Stitcher& stitcher, const Retail::StitchConfig& config, uint8_t flags,
             pano::fuzz::FuzzInput& input) {
    expect(stitcher.start(taskDir(), (flags & 4) != 0) == StitchError::Ok, "a task starts in a folder");
    std::vector<float> reading(input.take<uint8_t>());
    for (float& value : reading) value = input.take<float>();
    // The binding passes every reading on, however short (never a null one).
    if (!reading.empty()) stitcher.updateSensor(reading.data(), static_cast<int>(reading.size()));
    if (flags & 8) stitcher.shootManually();

    const int64_t frameBytes = stitcher.previewFrameBytes();
    // The binding's panorama bitmaps: RGBA of the configured size.
    std::vector<uint8_t> panorama(size_t(config.panoWidth) * config.panoHeight * 4);
    std::vector<uint8_t> closeUp(panorama.size());
    for (int i = 0; i < kMaxFrames && input.left() > 0; ++i) {
        const pano::fuzz::PixelSource source = pano::fuzz::PixelSource::read(input);
        const auto patch = input.bytes();
        // The landscape NV21 buffer: previewWidth rows of previewHeight pixels.
        pano::testing::GuardPageBuffer frame(static_cast<size_t>(frameBytes));
        pano::fuzz::fillPixels(frame.data(), frame.size(), pano::fuzz::PixelLayout::NV21, config.previewHeight,
                               config.previewWidth, 0, source, patch.data, patch.size);
        stitcher.track(frame.data());
        const std::vector<float> status = stitcher.getTrackingStatus();
        if (status.size() > 2 && status[2] == 1) stitcher.stitch(panorama.data(), closeUp.data());
    }
    stitcher.stop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Retail::Stitcher stitcher;
    pano::fuzz::FuzzInput input(data, size);
    Retail::StitchConfig config;
    config.extraString1 = input.text();
    config.extraString2 = input.text();
    config.extraString3 = input.text();
    const uint8_t flags = input.take<uint8_t>();
    config.hasGyroscope = (flags & 1) != 0;
    config.hasGravity = (flags & 2) != 0;
    config.panoWidth = input.take<int32_t>();
    config.panoHeight = input.take<int32_t>();
    config.previewWidth = input.take<int32_t>();
    config.previewHeight = input.take<int32_t>();

    Retail::StitchConfig verified = config;
    const StitchError verdict = verified.verify();
    if (verdict == StitchError::Ok &&
        (int64_t{config.panoWidth} * config.panoHeight > kMaxPanoramaPixels ||
         int64_t{config.previewWidth} * config.previewHeight > kMaxPreviewPixels)) {
        return 0;
    }
    const StitchError initialised = stitcher.init(config);
    expect(initialised == verdict, "init answers what verify finds");
    if (initialised == StitchError::Ok) runTask(stitcher, config, flags, input);
    stitcher.free();
    return 0;
}
