// The streaming stitcher's configuration, as a buffer (initStitcherFromBuffer) or as a file
// (initStitcher): any bytes either builds an engine or is refused with the documented exception.
//
// Input: a mode byte (0 buffer, 1 file, 2 a null buffer of the input's length), then the
// configuration text.
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "config/configurator.h"
#include "fuzz/expect.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/stream_models.h"
#include "pano/testing/temp_dir.h"
#include "stitch_sdk.h"

namespace {

void onReset() {}
void onResult(StitchOutput*) {}
void onError(ErrorCode) {}

const pano::testing::TempDir& scratch() {
    static const pano::testing::TempDir dir("pano-fuzz-config");
    return dir;
}

void* construct(uint8_t mode, const char* text, size_t length) {
    const std::string out = scratch() / "out";
    switch (mode % 3) {
        case 1: {
            const std::string path = scratch() / "config.json";
            FILE* file = std::fopen(path.c_str(), "wb");
            pano::fuzz::expect(file != nullptr, "the scratch folder takes a file");
            std::fwrite(text, 1, length, file);
            std::fclose(file);
            return initStitcher(path.c_str(), out.c_str(), onReset, onResult, onError);
        }
        case 2:
            return initStitcherFromBuffer(nullptr, length, out.c_str(), onReset, onResult, onError);
        default:
            return initStitcherFromBuffer(text, length, out.c_str(), onReset, onResult, onError);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pano::fuzz::loadStreamTestModels();
    pano::fuzz::FuzzInput input(data, size);
    const uint8_t mode = input.take<uint8_t>();
    const char* text = reinterpret_cast<const char*>(input.rest());
    const size_t length = input.left();

    // The map alone: every stored key answers.
    const stitchsdk::Configurator values(text, length);
    for (const std::string& key : values.getKeys()) {
        pano::fuzz::expect(values.contains(key), "a listed key is contained");
        (void)values[key];
    }

    try {
        void* engine = construct(mode, text, length);
        pano::fuzz::expect(engine != nullptr, "an engine is built or construction throws");
        pano::fuzz::expect(releaseStitcher(engine) == 0, "a built engine is released");
    } catch (const std::runtime_error& e) {
        // The C++ callers' documented answer to a configuration that cannot build an engine.
        pano::fuzz::expect(std::string(e.what()).rfind("Error: ", 0) == 0, "a construction failure starts with Error: ");
    }
    return 0;
}
