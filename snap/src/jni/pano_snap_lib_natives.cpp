// The natives of com.kestova.retail.pellora.PanoSnapLib.PanoSnapLib, bound by their export names.
//
// nativeRunInterface runs one action: it checks both Java objects, copies the input object into an
// input record, runs the facade and copies the output record into the output object. One
// process-wide mutex serialises every call, so calls from two threads cannot corrupt the facade's
// state; a call from inside one of the output object's callbacks is refused instead of deadlocking.
#include <jni.h>

#include <android/log.h>

#include <mutex>

#include "facade/images_stitch.h"
#include "jni/java_records.h"
#include "pano/exception_guard.h"
#include "snap/result_sign.h"

namespace {

std::mutex& callMutex() {
    // Never destroyed, as the facade it guards: a call may still be running while the process ends.
    static std::mutex* const mutex = new std::mutex();
    return *mutex;
}

// Set while this thread is inside a native: a callback that calls back in is refused.
thread_local bool t_inCall = false;

struct InCall {
    InCall() { t_inCall = true; }
    ~InCall() { t_inCall = false; }
};

jint runInterface(JNIEnv* env, jobject input, jobject output) {
    using namespace SNP;
    if (t_inCall) {
        __android_log_print(ANDROID_LOG_ERROR, jni::kTag, "nativeRunInterface: called from one of its own callbacks");
        return RESULT_EXCEPTION;
    }
    jni::InputFields inFields;
    jni::OutputFields outFields;
    if (!jni::resolveInput(env, input, inFields) || !jni::resolveOutput(env, output, outFields))
        return RESULT_BAD_INPUT;

    const std::lock_guard<std::mutex> lock(callMutex());
    const InCall inCall;
    ImagesStitch& facade = ImagesStitch::getInstance();
    _INPUTDATA in;
    _OUTPUTDATA out;
    jni::ImageBuffer buffer;
    // A buffer the facade cannot read is answered like a buffer it refuses: RESULT_BAD_INPUT and the
    // record's initial values.
    const int result = jni::ConvertInputDataFromJavaToJni(env, input, inFields, in, buffer)
                           ? facade.ImagesStitchInterface(in, out)
                           : RESULT_BAD_INPUT;
    jni::ConvertOutputDataFromJniToJava(env, output, outFields, out);
    return result;
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_kestova_retail_pellora_PanoSnapLib_PanoSnapLib_stringFromJNI(JNIEnv* env, jobject) {
    return pano::guardNative(SNP::jni::kTag, "stringFromJNI", jstring(nullptr),
                             [&] { return env->NewStringUTF("Hello from libsnappano, the snap stitcher"); });
}

JNIEXPORT jint JNICALL Java_com_kestova_retail_pellora_PanoSnapLib_PanoSnapLib_initLib(JNIEnv*, jobject) {
    return pano::guardNative(SNP::jni::kTag, "initLib", jint(0), [] {
        if (t_inCall) return jint(1);
        const std::lock_guard<std::mutex> lock(callMutex());
        SNP::ImagesStitch::getInstance();
        return jint(1);
    });
}

JNIEXPORT jint JNICALL Java_com_kestova_retail_pellora_PanoSnapLib_PanoSnapLib_nativeRunInterface(JNIEnv* env, jobject,
                                                                                                  jobject input,
                                                                                                  jobject output) {
    return pano::guardNative(SNP::jni::kTag, "nativeRunInterface", jint(SNP::RESULT_EXCEPTION),
                             [&] { return jint(runInterface(env, input, output)); });
}

}  // extern "C"
