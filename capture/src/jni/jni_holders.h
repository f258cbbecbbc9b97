// Java arguments taken for the length of one native call: strings read, arrays pinned, bitmaps locked.
#pragma once

#include <android/bitmap.h>
#include <jni.h>

#include <cstdint>
#include <string>

namespace Retail::jni {

// Reads a Java string's characters (modified UTF-8) into `value`; a null string reads as empty.
// False when the characters could not be taken: an OutOfMemoryError is then pending, and the caller
// must return without another JNI call, so several strings are read one at a time, each checked
// before the next. The characters are released whatever happens, a failing copy included.
inline bool readString(JNIEnv* env, jstring string, std::string& value) {
    value.clear();
    if (string == nullptr) return true;
    const char* chars = env->GetStringUTFChars(string, nullptr);
    if (chars == nullptr) return false;
    struct Release {
        JNIEnv* env;
        jstring string;
        const char* chars;
        ~Release() { env->ReleaseStringUTFChars(string, chars); }
    };
    const Release release{env, string, chars};
    value = chars;
    return true;
}

// The elements of a non-null primitive array, pinned (or copied by the VM) and released without
// copying anything back: the natives only read them.
template <typename Array, typename Element>
class PinnedElements {
public:
    using Get = Element* (JNIEnv::*)(Array, jboolean*);
    using Release = void (JNIEnv::*)(Array, Element*, jint);

    PinnedElements(JNIEnv* env, Array array, Get get, Release release)
        : mEnv(env), mArray(array), mRelease(release), mElements((env->*get)(array, nullptr)) {}
    ~PinnedElements() {
        if (mElements != nullptr) (mEnv->*mRelease)(mArray, mElements, JNI_ABORT);
    }
    PinnedElements(const PinnedElements&) = delete;
    PinnedElements& operator=(const PinnedElements&) = delete;

    // Null when the VM could not provide them (an OutOfMemoryError is pending).
    const Element* data() const { return mElements; }

private:
    JNIEnv* mEnv;
    Array mArray;
    Release mRelease;
    Element* mElements;
};

inline PinnedElements<jbyteArray, jbyte> pinBytes(JNIEnv* env, jbyteArray array) {
    return {env, array, &JNIEnv::GetByteArrayElements, &JNIEnv::ReleaseByteArrayElements};
}

inline PinnedElements<jfloatArray, jfloat> pinFloats(JNIEnv* env, jfloatArray array) {
    return {env, array, &JNIEnv::GetFloatArrayElements, &JNIEnv::ReleaseFloatArrayElements};
}

// A bitmap's pixels, locked for the holder's lifetime (unlocked whatever happens after).
class LockedBitmap {
public:
    LockedBitmap(JNIEnv* env, jobject bitmap) : mEnv(env), mBitmap(bitmap) {
        void* pixels = nullptr;
        if (AndroidBitmap_lockPixels(env, bitmap, &pixels) == ANDROID_BITMAP_RESULT_SUCCESS) {
            mPixels = static_cast<uint8_t*>(pixels);
            mLocked = true;
        }
    }
    ~LockedBitmap() {
        if (mLocked) AndroidBitmap_unlockPixels(mEnv, mBitmap);
    }
    LockedBitmap(const LockedBitmap&) = delete;
    LockedBitmap& operator=(const LockedBitmap&) = delete;

    // Null when the pixels could not be locked.
    uint8_t* pixels() const { return mPixels; }

private:
    JNIEnv* mEnv;
    jobject mBitmap;
    uint8_t* mPixels = nullptr;
    bool mLocked = false;
};

}  // namespace Retail::jni
