// The natives of com.kestova.cvml.StreamPano and the library's load hook.
//
// One engine and three models per process, kept in the binding. Every native that uses them holds the engine
// lock; every native runs under pano::guardNative, so no C++ exception reaches Java. A callback on the stitch
// thread cannot use the engine (stop and reset wait for that thread), and no callback may init or release it
// (the engine is in use below the callback): such calls are refused with a log line.
#include <android/asset_manager_jni.h>
#include <jni.h>

#include <string>
#include <vector>

#include "jni/asset_reader.h"
#include "jni/binding.h"
#include "jni/java_callbacks.h"
#include "jni/java_classes.h"
#include "jni/java_records.h"
#include "pano/exception_guard.h"
#include "stitch_sdk.h"
#include "stream_log.h"
#include "stream_pano_jni.h"

namespace {

using namespace streampano::jni;

constexpr const char* kVersion = "STREAM_PANO_SDK_V_0.0.2";
constexpr const char* kConfigAsset = "stream_pano_config.json";

// Refuses a native called from a callback that could never complete it.
bool refusedInCallback(const char* native, bool any_callback) {
    if (any_callback ? inCallback() : inStitchThreadCallback()) {
        LOGE("Error: %s called from a %s, refused", native,
             any_callback ? "callback" : "callback on the stitch thread");
        return true;
    }
    return false;
}

// The engine, or null after logging "Stitcher instance is null".
void* engineOrLog() {
    void* engine = binding().engine;
    if (engine == nullptr) LOGE("Stitcher instance is null");
    return engine;
}

// Loads a model from its asset into `handle` unless it is loaded; an asset that does not open is skipped.
void loadModel(AAssetManager* assets, const char* name, void*& handle, void* (*init)(const void*, size_t)) {
    if (handle != nullptr) return;
    std::vector<char> bytes;
    if (readAsset(assets, name, bytes)) handle = init(bytes.data(), bytes.size());
}

void releaseEngine() {
    Binding& b = binding();
    if (b.engine != nullptr) releaseStitcher(b.engine);
    b.engine = nullptr;
}

void deleteCallbacks(JNIEnv* env) {
    Binding& b = binding();
    for (jobject* ref : {&b.result_callback, &b.error_callback, &b.reset_callback}) {
        if (*ref != nullptr) env->DeleteGlobalRef(*ref);
        *ref = nullptr;
    }
}

// The interface records of one frame, back to the pool when the call ends.
class PooledRecords {
public:
    explicit PooledRecords(stitchsdk::FramePool& pool)
        : pool_(pool), input(pool.getInput()), output(pool.getOutput()) {}
    ~PooledRecords() {
        pool_.release(input);
        pool_.release(output);
    }
    PooledRecords(const PooledRecords&) = delete;
    PooledRecords& operator=(const PooledRecords&) = delete;

private:
    stitchsdk::FramePool& pool_;

public:
    FrameDataInput* const input;
    FrameDataOutput* const output;
};

jint init(JNIEnv* env, jobject asset_manager, jstring output_dir, jobject result_callback, jobject error_callback,
          jobject reset_callback) {
    if (refusedInCallback("init", true)) return -1;
    const EngineLock lock;
    if (result_callback == nullptr || error_callback == nullptr || reset_callback == nullptr || output_dir == nullptr) {
        LOGE("init failed: a callback or the output directory is null");
        return -1;
    }
    // AAssetManager_fromJava reads the object's fields: on a device a null one aborts the process.
    if (asset_manager == nullptr) {
        LOGE("init failed: the asset manager is null");
        return -1;
    }
    const char* chars = jstringToConstChars(env, output_dir);
    if (chars == nullptr) return -1;
    const std::string dir(chars);
    std::free(const_cast<char*>(chars));
    AAssetManager* assets = AAssetManager_fromJava(env, asset_manager);
    if (assets == nullptr) {
        LOGE("AAssetManager is null");
        return -1;
    }
    Binding& b = binding();
    loadModel(assets, "best_int8.onnx", b.unit_detector, initUnitDetectorFromBuffer);
    loadModel(assets, "xfeat_2048_1280x720_fp16.onnx", b.xfeature, initXFeatureFromBuffer);
    loadModel(assets, "lighterglue_L3_fp16.onnx", b.lightglue, initLightglueFromBuffer);

    // The old engine goes first: its stitch thread may still call the old callbacks, and read the VM, until it
    // is joined. Only then are they replaced.
    releaseEngine();
    JavaVM* java_vm = nullptr;
    if (env->GetJavaVM(&java_vm) == JNI_OK) vm = java_vm;
    deleteCallbacks(env);
    b.result_callback = env->NewGlobalRef(result_callback);
    b.error_callback = env->NewGlobalRef(error_callback);
    b.reset_callback = env->NewGlobalRef(reset_callback);

    std::vector<char> config;
    if (!readAsset(assets, kConfigAsset, config)) {
        LOGE("Can't open asset file %s", kConfigAsset);
        return -1;
    }
    const size_t length = config.size();
    config.push_back('\0');
    LOGI("File content: %s", config.data());
    b.engine = initStitcherFromBuffer(config.data(), length, dir.c_str(), forwardReset, forwardResult, forwardError);
    LOGI("Stitcher init success");
    return 0;
}

jobject processOneFrame(JNIEnv* env, jobject input) {
    if (refusedInCallback("processFrame", false)) return nullptr;
    const EngineLock lock;
    void* engine = engineOrLog();
    if (engine == nullptr) return nullptr;
    PooledRecords records(binding().pool);
    if (records.input == nullptr || records.output == nullptr) {
        LOGE("Failed to get frame buffers");
        return nullptr;
    }
    if (!readFrameInput(env, input, *records.input)) return nullptr;
    processFrame(engine, records.input, records.output);
    return frameDataOutputToFrameDataOutput(env, records.output);
}

void release(JNIEnv* env) {
    if (refusedInCallback("release", true)) return;
    const EngineLock lock;
    releaseEngine();
    deleteCallbacks(env);
    Binding& b = binding();
    if (b.unit_detector != nullptr) releaseUnitDetector(b.unit_detector);
    if (b.xfeature != nullptr) releaseXFeature(b.xfeature);
    if (b.lightglue != nullptr) releaseLightglue(b.lightglue);
    b.unit_detector = b.xfeature = b.lightglue = nullptr;
    LOGI("Stitcher released done");
}

jfloatArray unitPrediction(JNIEnv* env) {
    if (refusedInCallback("getUnitPrediction", false)) return nullptr;
    const EngineLock lock;
    void* engine = binding().engine;
    if (engine == nullptr) {
        LOGE("g_stitcherHandle is null");
        return nullptr;
    }
    float* boxes = nullptr;
    const int count = getUnitPrediction(engine, &boxes);
    const jsize length = count > 0 ? 4 * count : 0;
    jfloatArray array = env->NewFloatArray(length);
    if (array == nullptr) {
        LOGE("Failed to create jfloatArray");
        return nullptr;
    }
    if (length > 0 && boxes != nullptr) env->SetFloatArrayRegion(array, 0, length, boxes);
    if (length == 0) LOGE("No detection results available");
    return array;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* java_vm, void*) {
    return pano::guardNative(STREAM_PANO_TAG, "JNI_OnLoad", jint{-1}, [java_vm]() -> jint {
        vm = java_vm;
        JNIEnv* env = nullptr;
        if (java_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return -1;
        return loadJavaClasses(env) ? JNI_VERSION_1_6 : -1;
    });
}

JNIEXPORT jint JNICALL Java_com_kestova_cvml_StreamPano_init(JNIEnv* env, jclass, jobject asset_manager,
                                                             jstring output_dir, jlong, jlong, jint,
                                                             jobject result_callback, jobject error_callback,
                                                             jobject reset_callback) {
    return pano::guardNative(STREAM_PANO_TAG, "init", jint{-1}, [&] {
        return init(env, asset_manager, output_dir, result_callback, error_callback, reset_callback);
    });
}

JNIEXPORT jobject JNICALL Java_com_kestova_cvml_StreamPano_processFrame(JNIEnv* env, jclass, jobject input) {
    return pano::guardNative(STREAM_PANO_TAG, "processFrame", jobject{nullptr},
                             [&] { return processOneFrame(env, input); });
}

JNIEXPORT jint JNICALL Java_com_kestova_cvml_StreamPano_start(JNIEnv*, jclass, jfloat unused) {
    return pano::guardNative(STREAM_PANO_TAG, "start", jint{-1}, [unused]() -> jint {
        if (refusedInCallback("start", false)) return -1;
        const EngineLock lock;
        void* engine = engineOrLog();
        return engine != nullptr ? startStitcher(engine, unused) : -1;
    });
}

JNIEXPORT void JNICALL Java_com_kestova_cvml_StreamPano_stop(JNIEnv*, jclass) {
    pano::guardNative(STREAM_PANO_TAG, "stop", [] {
        if (refusedInCallback("stop", false)) return;
        const EngineLock lock;
        if (void* engine = engineOrLog()) stopStitcher(engine);
    });
}

JNIEXPORT void JNICALL Java_com_kestova_cvml_StreamPano_reset(JNIEnv*, jclass) {
    pano::guardNative(STREAM_PANO_TAG, "reset", [] {
        if (refusedInCallback("reset", false)) return;
        const EngineLock lock;
        if (void* engine = engineOrLog()) resetStitcherAsync(engine);
    });
}

JNIEXPORT void JNICALL Java_com_kestova_cvml_StreamPano_release(JNIEnv* env, jclass) {
    pano::guardNative(STREAM_PANO_TAG, "release", [env] { release(env); });
}

JNIEXPORT jstring JNICALL Java_com_kestova_cvml_StreamPano_version(JNIEnv* env, jclass) {
    return pano::guardNative(STREAM_PANO_TAG, "version", jstring{nullptr},
                             [env] { return env->NewStringUTF(kVersion); });
}

JNIEXPORT jstring JNICALL Java_com_kestova_cvml_StreamPano_getErrorMessage(JNIEnv* env, jclass, jint code) {
    return pano::guardNative(STREAM_PANO_TAG, "getErrorMessage", jstring{nullptr}, [env, code] {
        const char* message = get_error_message(code);
        return env->NewStringUTF(message != nullptr ? message : "Unknown error");
    });
}

JNIEXPORT jfloatArray JNICALL Java_com_kestova_cvml_StreamPano_getUnitPrediction(JNIEnv* env, jclass) {
    return pano::guardNative(STREAM_PANO_TAG, "getUnitPrediction", jfloatArray{nullptr},
                             [env] { return unitPrediction(env); });
}

}  // extern "C"
