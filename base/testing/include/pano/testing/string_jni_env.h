// A JNI environment of a test's own that answers the string calls alone, and whose strings can fail
// as a VM's do: characters that cannot be taken (an OutOfMemoryError is then pending, after which
// checked JNI aborts on nearly any call) or, with an allocation hook, a copy that runs out of memory.
// Any other JNI call reaches a null entry of its table and ends the test.
#pragma once

#include <jni.h>

#include <functional>
#include <string>

namespace pano::testing {

// A Java string: its characters and how reading them fails.
struct JavaText {
    enum class Failure { None, Unreadable, CopyFails };
    std::string text;
    Failure failure = Failure::None;

    jstring handle() { return reinterpret_cast<jstring>(this); }
};

class StringJniEnv {
public:
    // `onCopyFails` runs when characters marked CopyFails are handed out: it arms the test's allocation
    // failure, so that copying them throws.
    explicit StringJniEnv(std::function<void()> onCopyFails = {}) : mOnCopyFails(std::move(onCopyFails)) {
        mTable.GetStringUTFChars = getStringUTFChars;
        mTable.ReleaseStringUTFChars = releaseStringUTFChars;
        mEnv.functions = &mTable;
        current() = this;
    }
    ~StringJniEnv() { current() = nullptr; }
    StringJniEnv(const StringJniEnv&) = delete;
    StringJniEnv& operator=(const StringJniEnv&) = delete;

    JNIEnv* get() { return &mEnv; }

    bool pending = false;       // an OutOfMemoryError is pending
    int callsWhilePending = 0;  // calls made with it pending that JNI does not allow then
    int taken = 0;
    int released = 0;

private:
    static StringJniEnv*& current() {
        static StringJniEnv* env = nullptr;
        return env;
    }

    static const char* JNICALL getStringUTFChars(JNIEnv*, jstring string, jboolean* isCopy) {
        StringJniEnv& env = *current();
        if (env.pending) ++env.callsWhilePending;
        const JavaText& text = *reinterpret_cast<const JavaText*>(string);
        if (text.failure == JavaText::Failure::Unreadable) {
            env.pending = true;
            return nullptr;
        }
        ++env.taken;
        if (isCopy != nullptr) *isCopy = JNI_TRUE;
        if (text.failure == JavaText::Failure::CopyFails && env.mOnCopyFails) env.mOnCopyFails();
        return text.text.c_str();
    }

    // One of the few calls allowed with an exception pending.
    static void JNICALL releaseStringUTFChars(JNIEnv*, jstring, const char*) { ++current()->released; }

    std::function<void()> mOnCopyFails;
    JNINativeInterface_ mTable{};
    JNIEnv mEnv{};
};

}  // namespace pano::testing
