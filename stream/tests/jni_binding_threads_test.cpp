// The JNI binding's Java VM pointer against the stitch thread that reads it: init replaces a started engine
// while that engine's thread has just forwarded an error through the VM. Run under ThreadSanitizer (label
// `threads`), with the binding built into the test over a stand-in VM that answers only the calls made here.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <jni.h>

#include <opencv2/core/utility.hpp>

#include "jni/binding.h"
#include "stitch_sdk.h"
#include "stream_pano_jni.h"
#include "stream_test_support.h"
#include "sweep_feed.h"

extern "C" {
JNIEXPORT jint JNICALL Java_com_kestova_cvml_StreamPano_init(JNIEnv*, jclass, jobject, jstring, jlong, jlong, jint,
                                                             jobject, jobject, jobject);
JNIEXPORT jint JNICALL Java_com_kestova_cvml_StreamPano_start(JNIEnv*, jclass, jfloat);
JNIEXPORT void JNICALL Java_com_kestova_cvml_StreamPano_release(JNIEnv*, jclass);
}

namespace {

// The Java objects the calls see: an asset manager rooted at `assets`, the output directory string, a callback.
int g_asset_manager, g_root, g_directory, g_callback, g_class;
std::string g_assets;
std::string g_output_dir;
// Set (relaxed: no ordering between the threads) once a thread tried to attach itself to the VM.
std::atomic<bool> g_attach_tried{false};

jobject object(int& tag) {
    return reinterpret_cast<jobject>(&tag);
}

JavaVM* fakeVm();

JNIEnv* fakeEnv() {
    static JNINativeInterface_ functions = [] {
        JNINativeInterface_ f{};
        f.GetJavaVM = [](JNIEnv*, JavaVM** vm) -> jint {
            *vm = fakeVm();
            return JNI_OK;
        };
        f.GetStringLength = [](JNIEnv*, jstring) -> jsize { return jsize(g_output_dir.size()); };
        f.GetStringRegion = [](JNIEnv*, jstring, jsize start, jsize length, jchar* chars) {
            for (jsize i = 0; i < length; ++i) chars[i] = static_cast<unsigned char>(g_output_dir[size_t(start + i)]);
        };
        f.FindClass = [](JNIEnv*, const char*) { return reinterpret_cast<jclass>(&g_class); };
        f.ExceptionClear = [](JNIEnv*) {};
        f.IsInstanceOf = [](JNIEnv*, jobject, jclass) -> jboolean { return JNI_TRUE; };
        f.GetFieldID = [](JNIEnv*, jclass, const char*, const char*) { return reinterpret_cast<jfieldID>(&g_root); };
        f.DeleteLocalRef = [](JNIEnv*, jobject) {};
        f.GetObjectField = [](JNIEnv*, jobject, jfieldID) { return object(g_root); };
        f.GetStringUTFChars = [](JNIEnv*, jstring, jboolean*) { return g_assets.c_str(); };
        f.ReleaseStringUTFChars = [](JNIEnv*, jstring, const char*) {};
        f.NewGlobalRef = [](JNIEnv*, jobject ref) { return ref; };
        f.DeleteGlobalRef = [](JNIEnv*, jobject) {};
        return f;
    }();
    static JNIEnv env{&functions};
    return &env;
}

// A VM on which no native thread can attach: the forwarders then return without calling Java.
JavaVM* fakeVm() {
    static JNIInvokeInterface_ functions = [] {
        JNIInvokeInterface_ f{};
        f.GetEnv = [](JavaVM*, void** env, jint) -> jint {
            *env = nullptr;
            return JNI_EDETACHED;
        };
        f.AttachCurrentThread = [](JavaVM*, void** env, void*) -> jint {
            *env = nullptr;
            g_attach_tried.store(true, std::memory_order_relaxed);
            return JNI_ERR;
        };
        f.DetachCurrentThread = [](JavaVM*) -> jint { return JNI_OK; };
        return f;
    }();
    static JavaVM vm{&functions};
    return &vm;
}

jint init() {
    return Java_com_kestova_cvml_StreamPano_init(fakeEnv(), nullptr, object(g_asset_manager),
                                                 reinterpret_cast<jstring>(&g_directory), 0, 0, 0, object(g_callback),
                                                 object(g_callback), object(g_callback));
}

// The stitch thread of the engine init made forwards 603 (no keypoint model is loaded, so the first pair
// fails) and so reads the VM; init then replaces the engine. The VM may be written only once that thread
// is joined.
TEST(JniBindingThreadsTest, InitReplacesTheVmOnlyOnceTheOldEnginesThreadIsGone) {
    cv::setNumThreads(0);
    streamtest::ScratchDir dir;
    g_assets = dir / "assets";
    g_output_dir = dir / "out";
    std::filesystem::create_directories(g_assets);
    nlohmann::json config = streamtest::validConfig();
    config["feature_detector_type"] = "XFEATURE";
    config["feature_matcher_type"] = "LIGHTGLUE";
    config["feature_width"] = 240;
    config["feature_height"] = 320;
    config["key_frame_sep"] = 0;
    std::ofstream(g_assets + "/stream_pano_config.json") << config.dump();
    g_VM = fakeVm();

    ASSERT_EQ(init(), 0);
    ASSERT_EQ(Java_com_kestova_cvml_StreamPano_start(fakeEnv(), nullptr, 0.f), 0);
    sim::SweepSettings settings = streamtest::sweepSettings(90, false, 40);
    settings.bufferSize = {640, 360};
    settings.path.speed = 1.0;  // a frame width per second: 12 displayed pixels a frame, above the motion floor
    streamtest::SweepFeed feed(sim::makeSweep(settings, streamtest::shelfScene()));
    void* engine = streampano::jni::binding().engine;
    FrameDataOutput output{};
    int keyframes = 0;
    for (int i = 0; i < feed.frameCount() && keyframes < 2; ++i) {
        FrameDataInput input = feed.input(i);
        processFrame(engine, &input, &output);
        keyframes += output.isKeyframe ? 1 : 0;
    }
    FrameOutput_Free(&output);
    ASSERT_EQ(keyframes, 2);
    for (int wait = 0; wait < 10000 && !g_attach_tried.load(std::memory_order_relaxed); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(g_attach_tried.load(std::memory_order_relaxed)) << "the stitch thread forwarded no error";

    EXPECT_EQ(init(), 0);
    EXPECT_EQ(g_VM, fakeVm());
    Java_com_kestova_cvml_StreamPano_release(fakeEnv(), nullptr);
}

}  // namespace
