// Snap inputs through the snap stitcher's facade (ImagesStitchInterface), as the JNI layer passes them
// on: any action, sizes, format, orientation, frame index, UUID and log line prefix, with a buffer of the
// bytes the sizes call for (the JNI layer refuses a shorter array before the facade runs). Every input
// starts from a reset stitcher.
//
// Input: up to 8 calls of: action, bufferWidth, bufferHeight, bufferFormat, orientation, curIndexFrame
// (int32), curIndexUUID and curTime (8-bit length and bytes), a flags byte (bit 0: log to a file), the
// pixel source (camera_pixels.h) and a patch of pixel bytes (16-bit length).
#include <json/json.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "facade/images_stitch.h"
#include "fuzz/camera_pixels.h"
#include "fuzz/expect.h"
#include "fuzz/fuzz_input.h"
#include "pano/testing/guard_page_buffer.h"
#include "pano/testing/temp_dir.h"
#include "snap/result_sign.h"

namespace {

using pano::fuzz::expect;

constexpr int kMaxCalls = 8;
// Calls whose buffer would be larger are not made: 1920 x 1080 NV21, a phone's preview, keeps a run of
// eight calls within seconds.
constexpr int64_t kMaxBufferBytes = int64_t{1920} * 1080 * 3 / 2;

const std::string& logPath() {
    static const pano::testing::TempDir dir("pano-fuzz-snap");
    static const std::string path = dir / "snap.log";
    return path;
}

bool isResult(int result) {
    switch (result) {
        case SNP::RESULT_OK:
        case SNP::RESULT_BAD_INPUT:
        case SNP::RESULT_EXCEPTION:
        case SNP::RESULT_TRACK_FAILED:
        case SNP::RESULT_TOO_FEW_FRAMES:
        case SNP::RESULT_UNKNOWN_ACTION:
        case SNP::RESULT_NOTHING_TO_DELETE:
        case SNP::RESULT_STRANGE_POLYGON:
        case SNP::RESULT_PANORAMA_TOO_LARGE:
        case SNP::RESULT_EMPTY_FRAMES:
        case SNP::RESULT_PANORAMA_OVERSIZE:
        case SNP::RESULT_SNAP_OFF_TRACK:
            return true;
        default:
            return false;
    }
}

void checkAnswer(int action, int result, const SNP::_OUTPUTDATA& out) {
    expect(isResult(result), "the facade answers a RESULTSIGN");
    if (result == SNP::RESULT_BAD_INPUT) return;
    const int64_t panoramaBytes = int64_t{out.currentPanormaImageWidth} * out.currentPanormaImageHeight * 3;
    expect(out.currentPanoramaImageBufferCurrentSize == panoramaBytes, "the panorama holds width x height x 3 bytes");
    expect(panoramaBytes == 0 || out.currentPanoramaImage != nullptr, "panorama bytes are handed over");
    expect(out.currentPixelCorrespondanceLen >= 0 && out.currentPixelCorrespondanceLen % 4 == 0,
           "correspondences come in fours");
    expect(out.currentPixelCorrespondanceLen == 0 || out.currentPixelCorrespondance != nullptr,
           "correspondences are handed over");
    if (action == SNP::ACTION_STITCHING_INFO && result == SNP::RESULT_OK) {
        Json::Value document;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream text(out.stitchingInfo);
        // One snapped picture has no pair to describe: the document is then empty.
        expect(out.stitchingInfo.empty() || Json::parseFromStream(builder, text, &document, &errors),
               "the stitching info is JSON");
    }
}

// The call a Java application makes to start a stitch afresh: a reset with a small grey picture.
void reset(SNP::ImagesStitch& facade) {
    pano::testing::GuardPageBuffer grey(64 * 96, std::vector<uint8_t>{128});
    SNP::_INPUTDATA in;
    in.bufferWidth = 64;
    in.bufferHeight = 64;
    in.bufferFormat = 2;
    in.isUnitImage = SNP::ACTION_RESET;
    in.imgbuffer = grey.data();
    SNP::_OUTPUTDATA out;
    expect(facade.ImagesStitchInterface(in, out) == SNP::RESULT_OK, "a reset with a valid picture succeeds");
}

void call(SNP::ImagesStitch& facade, pano::fuzz::FuzzInput& input) {
    SNP::_INPUTDATA in;
    in.isUnitImage = input.take<int32_t>();
    in.bufferWidth = input.take<int32_t>();
    in.bufferHeight = input.take<int32_t>();
    in.bufferFormat = input.take<int32_t>();
    in.orientation = input.take<int32_t>();
    in.curIndexFrame = input.take<int32_t>();
    in.curIndexUUID = input.text();
    in.curTime = input.text();
    if (input.take<uint8_t>() & 1) in.logPath = logPath();
    const pano::fuzz::PixelSource source = pano::fuzz::PixelSource::read(input);
    const auto patch = input.bytes();

    const int64_t bytes = std::max<int64_t>(0, SNP::nv21ViewBytes(in.bufferWidth, in.bufferHeight, in.orientation));
    if (bytes > kMaxBufferBytes) return;
    const bool turned = in.orientation == 90;
    pano::testing::GuardPageBuffer buffer(static_cast<size_t>(bytes));
    pano::fuzz::fillPixels(buffer.data(), buffer.size(), pano::fuzz::PixelLayout::NV21,
                           turned ? in.bufferHeight : in.bufferWidth, turned ? in.bufferWidth : in.bufferHeight, 0,
                           source, patch.data, patch.size);
    in.imgbuffer = buffer.data();
    SNP::_OUTPUTDATA out;
    const int result = facade.ImagesStitchInterface(in, out);
    checkAnswer(in.isUnitImage, result, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SNP::ImagesStitch& facade = SNP::ImagesStitch::getInstance();
    std::error_code ignored;
    std::filesystem::remove(logPath(), ignored);
    reset(facade);
    pano::fuzz::FuzzInput input(data, size);
    for (int i = 0; i < kMaxCalls && input.left() > 0; ++i) call(facade, input);
    return 0;
}
