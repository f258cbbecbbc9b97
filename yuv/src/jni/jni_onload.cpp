// The library's only exported symbols: registration of the YuvUtils natives when the JVM loads the
// library, and their removal when it unloads it.
#include <jni.h>

#include "yuv_utils_natives.h"

namespace {

JNIEnv* environment(JavaVM* vm) {
    void* env = nullptr;
    return vm->GetEnv(&env, JNI_VERSION_1_4) == JNI_OK ? static_cast<JNIEnv*>(env) : nullptr;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    using namespace yuvbridge::jni;
    JNIEnv* env = environment(vm);
    if (env == nullptr) return JNI_ERR;
    jclass yuvUtils = env->FindClass(kYuvUtilsClass);
    if (yuvUtils == nullptr) return JNI_ERR;
    const jint registered = env->RegisterNatives(yuvUtils, yuvUtilsNatives(), yuvUtilsNativeCount());
    env->DeleteLocalRef(yuvUtils);
    return registered == JNI_OK ? JNI_VERSION_1_4 : JNI_ERR;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void*) {
    using namespace yuvbridge::jni;
    JNIEnv* env = environment(vm);
    if (env == nullptr) return;
    jclass yuvUtils = env->FindClass(kYuvUtilsClass);
    if (yuvUtils == nullptr) {
        env->ExceptionClear();
        return;
    }
    env->UnregisterNatives(yuvUtils);
    env->DeleteLocalRef(yuvUtils);
}
