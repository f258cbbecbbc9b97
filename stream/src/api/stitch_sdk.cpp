// The exported function interface over the engine and the models, with the registry of live handles.
#include "stitch_sdk.h"

#include <memory>
#include <utility>

#include "api/live_handles.h"
#include "models/lightglue.h"
#include "models/unit_detector.h"
#include "models/xfeature.h"
#include "pano/exception_guard.h"
#include "pano/never_destroyed.h"
#include "stitch/stitcher.h"
#include "stream_log.h"

namespace {

using stitchsdk::LiveHandles;
using stitchsdk::Stitcher;

// The registries are never destroyed: a call or a stitch thread may still be running while the
// process ends.
LiveHandles<Stitcher>& engines() {
    static pano::NeverDestroyed<LiveHandles<Stitcher>> handles;
    return *handles;
}

template <typename Model>
LiveHandles<Model>& models() {
    static pano::NeverDestroyed<LiveHandles<Model>> handles;
    return *handles;
}

// The engine of `handle`, or null after logging which function was given a handle that is not live.
Stitcher* liveEngine(void* handle, const char* function) {
    Stitcher* engine = engines().find(handle);
    if (engine == nullptr) LOGE("Error: %s: no live object for handle %p", function, handle);
    return engine;
}

// The engine of `handle` for a call that uses it, or null after logging why it cannot: the handle is not live,
// or the call comes from a callback on the engine's own stitch thread, where stop, reset, start and release
// would wait for that very thread, and a frame would run beside the application's.
Stitcher* callableEngine(void* handle, const char* function) {
    Stitcher* engine = liveEngine(handle, function);
    if (engine != nullptr && engine->onStitchThread()) {
        LOGE("Error: %s called from a callback on the stitch thread, refused", function);
        return nullptr;
    }
    return engine;
}

// Runs the body of an interface function that answers with a code: an exception never leaves the interface,
// it is logged ("<function> failed: <what>") and answered with `failure`.
template <typename Body>
int guarded(const char* function, int failure, Body&& body) noexcept {
    return pano::guardNative(STREAM_PANO_TAG, function, failure, std::forward<Body>(body));
}

template <typename Model>
void* loadModel(const char* path, const char* function) {
    if (path == nullptr) {
        LOGE("Error: %s: no model given", function);
        return nullptr;
    }
    return models<Model>().add(std::make_unique<Model>(path));
}

template <typename Model>
void* loadModel(const void* buffer, size_t length, const char* function) {
    if (buffer == nullptr || length == 0) {
        LOGE("Error: %s: no model given", function);
        return nullptr;
    }
    return models<Model>().add(std::make_unique<Model>(buffer, length));
}

// Destroys the object of a live handle: 0; -1 (logged) for any other handle.
template <typename T>
int releaseLive(LiveHandles<T>& handles, void* handle, const char* function) {
    return guarded(function, -1, [&] {
        if (!handles.take(handle)) {
            LOGE("Error: %s: no live object for handle %p", function, handle);
            return -1;
        }
        return 0;
    });
}

}  // namespace

extern "C" {

void* initStitcher(const char* config_path, const char* output_dir, StitcherResetCallback reset,
                   StitcherResultCallback result, StitcherErrorCallback error) {
    return engines().add(std::make_unique<Stitcher>(config_path, output_dir, reset, result, error));
}

void* initStitcherFromBuffer(const char* config_buffer, size_t length, const char* output_dir,
                             StitcherResetCallback reset, StitcherResultCallback result, StitcherErrorCallback error) {
    return engines().add(std::make_unique<Stitcher>(config_buffer, length, output_dir, reset, result, error));
}

int startStitcher(void* handle, float unused) {
    Stitcher* engine = callableEngine(handle, "startStitcher");
    return engine != nullptr ? engine->start(unused) : -1;
}

int stopStitcher(void* handle) {
    return guarded("stopStitcher", -1, [&] {
        Stitcher* engine = callableEngine(handle, "stopStitcher");
        if (engine == nullptr) return -1;
        engine->stop();
        return 0;
    });
}

int processFrame(void* handle, const FrameDataInput* input, FrameDataOutput* output) {
    return guarded("processFrame", 1, [&] {
        Stitcher* engine = callableEngine(handle, "processFrame");
        if (engine == nullptr) return 1;
        const int result = guarded("processFrame", -1, [&] { return engine->processFrame(input, output); });
        if (result >= 0) return result;
        // What the image library could not take is reported like any frame the engine cannot process.
        engine->errorCallback()(STITCH_PROCESS_FAILED);
        return 1;
    });
}

int resetStitcherAsync(void* handle) {
    return guarded("resetStitcherAsync", -1, [&] {
        Stitcher* engine = callableEngine(handle, "resetStitcherAsync");
        if (engine == nullptr) return -1;
        engine->reset();
        return 0;
    });
}

int releaseStitcher(void* handle) {
    return guarded("releaseStitcher", -1, [&] {
        if (callableEngine(handle, "releaseStitcher") == nullptr) return -1;
        return releaseLive(engines(), handle, "releaseStitcher");
    });
}

int getUnitPrediction(void* handle, float** /*boxes*/) {
    return guarded("getUnitPrediction", -1,
                   [&] { return callableEngine(handle, "getUnitPrediction") != nullptr ? 0 : -1; });
}

void* initUnitDetector(const char* path) {
    return loadModel<cvml::UnitDetector>(path, "initUnitDetector");
}

void* initUnitDetectorFromBuffer(const void* buffer, size_t length) {
    return loadModel<cvml::UnitDetector>(buffer, length, "initUnitDetectorFromBuffer");
}

void* initXFeature(const char* path) {
    return loadModel<cvml::XFeature>(path, "initXFeature");
}

void* initXFeatureFromBuffer(const void* buffer, size_t length) {
    return loadModel<cvml::XFeature>(buffer, length, "initXFeatureFromBuffer");
}

void* initLightglue(const char* path) {
    return loadModel<cvml::Lightglue>(path, "initLightglue");
}

void* initLightglueFromBuffer(const void* buffer, size_t length) {
    return loadModel<cvml::Lightglue>(buffer, length, "initLightglueFromBuffer");
}

int releaseUnitDetector(void* handle) {
    return releaseLive(models<cvml::UnitDetector>(), handle, "releaseUnitDetector");
}

int releaseXFeature(void* handle) {
    return releaseLive(models<cvml::XFeature>(), handle, "releaseXFeature");
}

int releaseLightglue(void* handle) {
    return releaseLive(models<cvml::Lightglue>(), handle, "releaseLightglue");
}

}  // extern "C"
