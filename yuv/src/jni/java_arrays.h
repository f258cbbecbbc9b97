// Java byte arrays seen as native buffers for the length of one call.
#pragma once

#include <jni.h>

#include "yuvbridge/yuv_bridge.h"

namespace yuvbridge::jni {

// Whether a call's arrays are copied back when released: after a conversion ran, yes (mode 0);
// after a rejected call, no (JNI_ABORT), so a refused call leaves every array exactly as it was.
inline jint releaseMode(int status) {
    return status == kOk ? 0 : JNI_ABORT;
}

// The two ways of taking an array: the element accessors (pinned, or copied in and back) and the
// critical accessors (no JNI call may happen until the array is released).
struct ElementAccess {
    static void* get(JNIEnv* env, jbyteArray array) { return env->GetByteArrayElements(array, nullptr); }
    static void release(JNIEnv* env, jbyteArray array, void* elements, jint mode) {
        env->ReleaseByteArrayElements(array, static_cast<jbyte*>(elements), mode);
    }
};

struct CriticalAccess {
    static void* get(JNIEnv* env, jbyteArray array) { return env->GetPrimitiveArrayCritical(array, nullptr); }
    static void release(JNIEnv* env, jbyteArray array, void* elements, jint mode) {
        env->ReleasePrimitiveArrayCritical(array, elements, mode);
    }
};

// A Java byte array taken for the length of one call and released, copied back or not by the
// call's status, when it goes out of scope.
template <typename Access>
class JavaBytes {
public:
    JavaBytes(JNIEnv* env, jbyteArray array, jsize size)
        : env_(env), array_(array), size_(size), elements_(Access::get(env, array)) {}
    ~JavaBytes() {
        if (elements_ != nullptr) Access::release(env_, array_, elements_, releaseMode(status_));
    }
    JavaBytes(const JavaBytes&) = delete;
    JavaBytes& operator=(const JavaBytes&) = delete;

    explicit operator bool() const { return elements_ != nullptr; }
    ConstBytes source() const { return {static_cast<const uint8_t*>(elements_), size_}; }
    Bytes destination() const { return {static_cast<uint8_t*>(elements_), size_}; }
    void setStatus(int status) { status_ = status; }

private:
    JNIEnv* env_;
    jbyteArray array_;
    jsize size_;
    void* elements_;
    int status_ = kInvalid;
};

using ArrayElements = JavaBytes<ElementAccess>;
using ArrayCritical = JavaBytes<CriticalAccess>;

// Runs `convert(source, destination)` on two Java arrays; kInvalid when either is missing or cannot
// be taken. The destination is taken first and so released last: should the caller pass one array
// for both, the converted bytes are what it keeps.
template <typename Access, typename Convert>
int withArrays(JNIEnv* env, jbyteArray source, jbyteArray destination, Convert convert) {
    if (source == nullptr || destination == nullptr) return kInvalid;
    // Both lengths first: no JNI call may come between the critical accessors.
    const jsize sourceSize = env->GetArrayLength(source);
    const jsize destinationSize = env->GetArrayLength(destination);
    Access dst(env, destination, destinationSize);
    if (!dst) return kInvalid;
    Access src(env, source, sourceSize);
    if (!src) return kInvalid;
    const int status = convert(src.source(), dst.destination());
    src.setStatus(status);
    dst.setStatus(status);
    return status;
}

}  // namespace yuvbridge::jni
