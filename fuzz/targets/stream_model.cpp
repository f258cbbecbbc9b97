// A model file's bytes for the streaming stitcher's three loaders, through the C interface's
// init...FromBuffer (the JNI layer passes an asset's bytes the same way), then, when it loads, one
// inference as the engine runs it: a shelf frame for the unit detector and XFeat, keypoints and
// descriptors of two frames for LightGlue. A model either loads and runs (or fails to run with a code)
// or is refused with the documented exception; it never corrupts or exhausts memory.
//
// Input: a loader byte (0 unit detector, 1 XFeat, 2 LightGlue, modulo 3), then the model's bytes.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "fuzz/camera_pixels.h"
#include "fuzz/expect.h"
#include "fuzz/fuzz_input.h"
#include "models/lightglue.h"
#include "models/unit_detector.h"
#include "models/xfeature.h"
#include "stitch_sdk.h"

namespace {

using pano::fuzz::expect;

const cv::Mat& frame() {
    static const cv::Mat bgr = [] {
        cv::Mat pixels(240, 320, CV_8UC3);
        pano::fuzz::PixelSource view;
        view.mode = 1;
        view.x = 0.4f;
        view.y = 0.1f;
        view.zoom = 1;
        pano::fuzz::fillPixels(pixels.data, pixels.total() * 3, pano::fuzz::PixelLayout::BGR, pixels.cols, pixels.rows, 0,
                               view, nullptr, 0);
        return pixels;
    }();
    return bgr;
}

void detect() {
    std::vector<Object> units;
    if (cvml::UnitDetector::getInstance()->infer(frame(), units, true) != 0) return;
    for (const Object& unit : units) {
        expect(std::isfinite(unit.rect.x) && std::isfinite(unit.rect.y) && std::isfinite(unit.rect.width) &&
                   std::isfinite(unit.rect.height),
               "unit boxes are finite");
    }
}

void extract() {
    std::vector<int> keypoints;
    std::vector<float> scores;
    std::vector<float> descriptors;
    if (cvml::XFeature::getInstance()->infer(frame(), keypoints, scores, descriptors) != 0) return;
    expect(keypoints.size() == 2 * scores.size() && descriptors.size() == 64 * scores.size(),
           "XFeat's lists fit together");
}

void match() {
    // Two grids of keypoints, the second shifted, with descriptors that vary across each grid.
    std::vector<float> kpts0, kpts1, desc0, desc1;
    for (int i = 0; i < 48; ++i) {
        const float x = 20.f + 40.f * (i % 8), y = 20.f + 40.f * (i / 8);
        kpts0.insert(kpts0.end(), {x, y});
        kpts1.insert(kpts1.end(), {x + 7.f, y - 3.f});
        for (int d = 0; d < 64; ++d) {
            desc0.push_back(std::sin(0.37f * i + 0.11f * d));
            desc1.push_back(std::sin(0.37f * i + 0.11f * d + 0.05f));
        }
    }
    std::vector<int> matches;
    std::vector<float> scores;
    if (cvml::Lightglue::getInstance()->infer(kpts0, kpts1, desc0, desc1, cv::Size(320, 240), matches, scores, 64) != 0)
        return;
    expect(matches.size() == 2 * scores.size(), "a score per match");
    for (size_t i = 0; i < matches.size(); ++i) {
        expect(matches[i] >= 0 && matches[i] < 48, "matches index the keypoints");
    }
}

// Each loader of the C interface with its release and the inference the engine runs on its model.
struct Loader {
    void* (*load)(const void*, size_t);
    int (*release)(void*);
    void (*run)();
};
const Loader kLoaders[] = {{initUnitDetectorFromBuffer, releaseUnitDetector, detect},
                           {initXFeatureFromBuffer, releaseXFeature, extract},
                           {initLightglueFromBuffer, releaseLightglue, match}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pano::fuzz::FuzzInput input(data, size);
    const Loader& loader = kLoaders[input.take<uint8_t>() % 3];
    try {
        void* handle = loader.load(input.rest(), input.left());
        if (handle == nullptr) return 0;
        loader.run();
        expect(loader.release(handle) == 0, "a loaded model is released");
    } catch (const std::runtime_error& e) {
        // The documented refusal of a model that cannot be loaded.
        expect(std::string(e.what()).find("failed to load model") != std::string::npos,
               "a refused model says it failed to load");
    }
    return 0;
}
