// Java byte arrays seen as native buffers for the length of one call.
#pragma once

#include <jni.h>

#include "yuvbridge/yuv_bridge.h"

namespace yuvbridge::jni {

// A Java byte array held with the critical accessors for the length of one call. The VM pins the
// array instead of copying it in and back where it can, which is most of the cost of crossing JNI
// for a frame: the conversions make no JNI call while they hold their arrays, as the critical
// accessors require. On release, an array the call only read is never copied back (JNI_ABORT); the
// destination is copied back only after a conversion ran, so a refused call leaves every array
// exactly as it was.
class CriticalBytes {
public:
    enum class Role { Source, Destination };

    CriticalBytes(JNIEnv* env, jbyteArray array, jsize size, Role role)
        : env_(env),
          array_(array),
          size_(size),
          role_(role),
          elements_(env->GetPrimitiveArrayCritical(array, nullptr)) {}
    ~CriticalBytes() {
        if (elements_ == nullptr) return;
        const bool copyBack = role_ == Role::Destination && status_ == kOk;
        env_->ReleasePrimitiveArrayCritical(array_, elements_, copyBack ? 0 : JNI_ABORT);
    }
    CriticalBytes(const CriticalBytes&) = delete;
    CriticalBytes& operator=(const CriticalBytes&) = delete;

    explicit operator bool() const { return elements_ != nullptr; }
    ConstBytes source() const { return {static_cast<const uint8_t*>(elements_), size_}; }
    Bytes destination() const { return {static_cast<uint8_t*>(elements_), size_}; }
    void setStatus(int status) { status_ = status; }

private:
    JNIEnv* env_;
    jbyteArray array_;
    jsize size_;
    Role role_;
    void* elements_;
    int status_ = kInvalid;
};

// Runs `convert(source, destination)` on two Java arrays; kInvalid when either is missing or cannot
// be taken. The destination is taken first and so released last: should the caller pass one array
// for both, the converted bytes are what it keeps.
template <typename Convert>
int withArrays(JNIEnv* env, jbyteArray source, jbyteArray destination, Convert convert) {
    if (source == nullptr || destination == nullptr) return kInvalid;
    // Both lengths first: no JNI call may come between the critical accessors.
    const jsize sourceSize = env->GetArrayLength(source);
    const jsize destinationSize = env->GetArrayLength(destination);
    CriticalBytes dst(env, destination, destinationSize, CriticalBytes::Role::Destination);
    if (!dst) return kInvalid;
    CriticalBytes src(env, source, sourceSize, CriticalBytes::Role::Source);
    if (!src) return kInvalid;
    const int status = convert(src.source(), dst.destination());
    src.setStatus(status);
    dst.setStatus(status);
    return status;
}

}  // namespace yuvbridge::jni
