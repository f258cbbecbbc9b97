// Java strings and bitmap pixels held for the length of one native call.
#pragma once

#include <android/bitmap.h>
#include <jni.h>

#include <string>

namespace shotgrade::jni {

// A non-null Java string's characters (modified UTF-8), released when the holder goes.
class UtfChars {
public:
    UtfChars(JNIEnv* env, jstring string)
        : mEnv(env), mString(string), mChars(env->GetStringUTFChars(string, nullptr)) {}
    ~UtfChars() {
        if (mChars != nullptr) mEnv->ReleaseStringUTFChars(mString, mChars);
    }
    UtfChars(const UtfChars&) = delete;
    UtfChars& operator=(const UtfChars&) = delete;

    // False when the characters could not be taken (an OutOfMemoryError is pending).
    explicit operator bool() const { return mChars != nullptr; }
    std::string str() const { return mChars; }

private:
    JNIEnv* mEnv;
    jstring mString;
    const char* mChars;
};

// A bitmap's pixels, locked for the holder's lifetime.
class LockedPixels {
public:
    LockedPixels(JNIEnv* env, jobject bitmap) : mEnv(env), mBitmap(bitmap) {
        mResult = AndroidBitmap_lockPixels(env, bitmap, &mPixels);
        if (mResult != ANDROID_BITMAP_RESULT_SUCCESS) mPixels = nullptr;
    }
    ~LockedPixels() {
        if (mPixels != nullptr) AndroidBitmap_unlockPixels(mEnv, mBitmap);
    }
    LockedPixels(const LockedPixels&) = delete;
    LockedPixels& operator=(const LockedPixels&) = delete;

    explicit operator bool() const { return mPixels != nullptr; }
    int result() const { return mResult; }
    const uint8_t* data() const { return static_cast<const uint8_t*>(mPixels); }

private:
    JNIEnv* mEnv;
    jobject mBitmap;
    void* mPixels = nullptr;
    int mResult;
};

}  // namespace shotgrade::jni
