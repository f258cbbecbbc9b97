// The demo's natives: the libraries' Android log, and what the runtimes beneath them print on standard error,
// sent to a file while the demo runs.
#include <jni.h>

#include <memory>
#include <string>

#include "pano/exception_guard.h"
#include "pano_tools/engine_log.h"

namespace {

constexpr const char* kTag = "PanoDemo";

std::unique_ptr<pano_tools::EngineLog> gLog;

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_kestova_demo_EngineLog_open(JNIEnv* env, jclass, jstring path, jboolean verbose) {
    const bool opened = pano::guardNative(kTag, "EngineLog.open", false, [&] {
        const char* chars = path ? env->GetStringUTFChars(path, nullptr) : nullptr;
        if (chars == nullptr) return false;
        const std::string file(chars);
        env->ReleaseStringUTFChars(path, chars);
        gLog.reset();
        gLog = std::make_unique<pano_tools::EngineLog>(file, verbose == JNI_TRUE);
        return true;
    });
    if (!opened && !env->ExceptionCheck()) env->ThrowNew(env->FindClass("java/io/IOException"), "cannot open the log");
}

JNIEXPORT jlong JNICALL Java_com_kestova_demo_EngineLog_close(JNIEnv*, jclass) {
    return pano::guardNative(kTag, "EngineLog.close", jlong(0), [] {
        const jlong lines = gLog ? gLog->lines() : 0;
        gLog.reset();
        return lines;
    });
}

}  // extern "C"
