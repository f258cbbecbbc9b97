/*
 * Carries the engine's reset, result and error events into Java. Each forwarder obtains a JNIEnv
 * through AttachedEnv and gives callJava a lambda that makes the actual call; a result is first
 * copied into a new Java StitchOutput. Callback references come from binding() and class and field
 * ids from javaClasses(), so both must be filled in before the engine can deliver a result.
 */
#include "jni/java_callbacks.h"

#include <jni.h>

#include "jni/binding.h"
#include "jni/java_classes.h"
#include "jni/java_strings.h"
#include "pano/exception_guard.h"
#include "stream_log.h"

namespace streampano::jni {
namespace {

// The calling thread's environment for the callback's duration, attaching the thread when it is not.
class AttachedEnv {
public:
    AttachedEnv() {
        // Leaves env_ null, on which the forwarders return without calling Java.
        if (vm == nullptr) return;
        const jint status = vm->GetEnv(reinterpret_cast<void**>(&env_), JNI_VERSION_1_6);
        if (status == JNI_EDETACHED) {
            if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env_), nullptr) != JNI_OK) {
                env_ = nullptr;
                return;
            }
            // Set only when this object did the attaching, so the destructor leaves alone a thread
            // that came in from Java or was attached further out.
            attached_ = true;
        } else if (status != JNI_OK) {
            env_ = nullptr;
        }
    }
    ~AttachedEnv() {
        if (attached_) vm->DetachCurrentThread();
    }
    // A copy would detach the thread a second time.
    AttachedEnv(const AttachedEnv&) = delete;
    AttachedEnv& operator=(const AttachedEnv&) = delete;

    JNIEnv* get() const { return env_; }

private:
    JNIEnv* env_ = nullptr;
    bool attached_ = false;
};

// Calls `method` (of `signature`) on `callback` through `call`; logs the binding's messages when the class or
// method is missing. A pending exception is printed and cleared after the call.
template <typename Call>
void callJava(JNIEnv* env, jobject callback, const char* interface_name, const char* method, const char* signature,
              Call call) {
    // GetObjectClass needs a real object, so a null callback skips it and takes the same path as a
    // missing class.
    jclass cls = callback != nullptr ? env->GetObjectClass(callback) : nullptr;
    if (cls == nullptr) {
        LOGE("Can't find com/kestova/cvml/StreamPano$%s class", interface_name);
        return;
    }
    const jmethodID id = env->GetMethodID(cls, method, signature);
    // The callback object keeps its class loaded, so the method id stays valid without this
    // reference.
    env->DeleteLocalRef(cls);
    if (id == nullptr) {
        // A failed lookup leaves a Java exception pending, and most JNI calls are not allowed
        // until it is cleared.
        env->ExceptionClear();
        LOGE("Can't find %s method", method);
        return;
    }
    // Marks the thread while Java runs, so that inCallback() is true in natives the callback calls
    // back into.
    const CallbackScope scope;
    call(id);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
}

// A new StitchOutput (no constructor run) holding the record; null (logged) when it cannot be made.
jobject newStitchOutput(JNIEnv* env, const StitchOutput& output) {
    const JavaClasses& c = javaClasses();
    // Fields not set below keep Java's defaults, so boxData stays null.
    jobject object = env->AllocObject(c.stitchOutput.cls);
    if (object == nullptr) {
        LOGE("Can't create new StitchOutput instance");
        return nullptr;
    }
    // Nine floats per image, a 3 x 3 matrix each: 4 images give 36. A count of zero or less gives
    // an empty array rather than a null one.
    const jsize count = output.numImages > 0 ? output.numImages * 9 : 0;
    jfloatArray homography = env->NewFloatArray(count);
    if (homography == nullptr) {
        LOGE("Can't create new float array");
        env->DeleteLocalRef(object);
        return nullptr;
    }
    // Without source data the array keeps the zeros Java creates it with.
    if (count > 0 && output.homography != nullptr) env->SetFloatArrayRegion(homography, 0, count, output.homography);
    env->SetObjectField(object, c.stitchOutput.homography, homography);
    // The field now keeps the array alive. Local references are dropped by hand because a thread
    // that stays attached and does not return to Java would pile them up.
    env->DeleteLocalRef(homography);
    jstring path = newJavaString(env, output.panoPath, sizeof(output.panoPath));
    if (path == nullptr) {
        env->DeleteLocalRef(object);
        return nullptr;
    }
    env->SetObjectField(object, c.stitchOutput.panoPath, path);
    env->DeleteLocalRef(path);
    env->SetIntField(object, c.stitchOutput.numImages, output.numImages);
    env->SetIntField(object, c.stitchOutput.panoWidth, output.panoWidth);
    env->SetIntField(object, c.stitchOutput.panoHeight, output.panoHeight);
    env->SetFloatField(object, c.stitchOutput.score, output.score);
    env->SetIntField(object, c.stitchOutput.featureWidth, output.featureWidth);
    env->SetIntField(object, c.stitchOutput.featureHeight, output.featureHeight);
    return object;
}

}  // namespace

void forwardReset() {
    pano::guardNative(STREAM_PANO_TAG, "onReset", [] {
        const AttachedEnv env;
        if (env.get() == nullptr) return;
        callJava(env.get(), binding().reset_callback, "OnResetCallback", "onReset", "()V",
                 [&](jmethodID id) { env.get()->CallVoidMethod(binding().reset_callback, id); });
        LOGI("onReset called");
    });
}

void forwardResult(StitchOutput* output) {
    pano::guardNative(STREAM_PANO_TAG, "onResult", [output] {
        const AttachedEnv env;
        if (env.get() == nullptr || output == nullptr) return;
        jobject result = newStitchOutput(env.get(), *output);
        if (result == nullptr) {
            // A failed allocation may have left an exception pending, which must not outlive this
            // call.
            env.get()->ExceptionClear();
            return;
        }
        // callJava runs the lambda before it returns, so capturing env and result by reference
        // holds.
        callJava(env.get(), binding().result_callback, "OnResultCallback", "onResult",
                 "(Lcom/kestova/cvml/StreamPano$StitchOutput;)V",
                 [&](jmethodID id) { env.get()->CallVoidMethod(binding().result_callback, id, result); });
        // Has to come before env goes out of scope, since that may detach the thread and end the
        // use of its JNIEnv.
        env.get()->DeleteLocalRef(result);
        LOGI("onResult called");
    });
}

void forwardError(ErrorCode code) {
    pano::guardNative(STREAM_PANO_TAG, "onError", [code] {
        const AttachedEnv env;
        if (env.get() == nullptr) return;
        // The braces reject a narrowing conversion at compile time, so the code reaches Java with
        // its value unchanged.
        callJava(env.get(), binding().error_callback, "OnErrorCallback", "onError", "(I)V",
                 [&](jmethodID id) { env.get()->CallVoidMethod(binding().error_callback, id, jint{code}); });
        LOGI("onError called");
    });
}

}  // namespace streampano::jni
