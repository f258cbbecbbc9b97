// Test-only natives: call the platform's bitmap and asset functions the way a deliverable does.
#include <android/asset_manager.h>
#include <android/asset_manager_jni.h>
#include <android/bitmap.h>
#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/log_capture.h"

namespace {

// Holds the capture between the separate Java calls to start and stopRecording.
std::unique_ptr<platform::LogCapture> gLogCapture;

char priorityLetter(int priority) {
    static const char kLetters[] = "??VDIWEF";
    return priority >= 0 && priority < 8 ? kLetters[priority] : '?';
}

}  // namespace

extern "C" {

// Returns result, width, height, stride and format in that order. getInfo writes nothing on
// failure, so the four values after the error code are then zero.
JNIEXPORT jintArray JNICALL Java_com_kestova_platform_PlatformProbe_bitmapInfo(JNIEnv* env, jclass, jobject bitmap) {
    AndroidBitmapInfo info{};
    const int result = AndroidBitmap_getInfo(env, bitmap, &info);
    const jint values[] = {result, static_cast<jint>(info.width), static_cast<jint>(info.height),
                           static_cast<jint>(info.stride), info.format};
    jintArray out = env->NewIntArray(5);
    if (out) env->SetIntArrayRegion(out, 0, 5, values);
    return out;
}

// Locks the pixels and writes byte value (x + y) & 0xff at row y, byte x of every row.
JNIEXPORT jint JNICALL Java_com_kestova_platform_PlatformProbe_fillLocked(JNIEnv* env, jclass, jobject bitmap) {
    AndroidBitmapInfo info{};
    void* pixels = nullptr;
    if (AndroidBitmap_getInfo(env, bitmap, &info) != 0) return -1;
    const int locked = AndroidBitmap_lockPixels(env, bitmap, &pixels);
    if (locked != 0) return locked;
    for (uint32_t y = 0; y < info.height; ++y) {
        auto* row = static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * info.stride;
        // The loop runs to the stride, so any padding after the pixels is written too. The cast
        // wraps at 256: x = 250 and y = 10 give 260, stored as 4.
        for (uint32_t x = 0; x < info.stride; ++x) row[x] = static_cast<uint8_t>(x + y);
    }
    return AndroidBitmap_unlockPixels(env, bitmap);
}

JNIEXPORT jbyteArray JNICALL Java_com_kestova_platform_PlatformProbe_readAsset(JNIEnv* env, jclass, jobject manager,
                                                                               jstring name) {
    AAssetManager* mgr = AAssetManager_fromJava(env, manager);
    if (mgr == nullptr || name == nullptr) return nullptr;
    const char* chars = env->GetStringUTFChars(name, nullptr);
    AAsset* asset = AAssetManager_open(mgr, chars, AASSET_MODE_BUFFER);
    // Released before the null check so that a failed open gives the characters back as well.
    env->ReleaseStringUTFChars(name, chars);
    if (asset == nullptr) return nullptr;
    std::vector<jbyte> bytes(static_cast<size_t>(AAsset_getLength(asset)));
    // Read in small pieces to exercise the position bookkeeping.
    size_t done = 0;
    while (done < bytes.size()) {
        // A 16-byte asset arrives as 7, 7 and 2 bytes. A result of zero or less ends the loop
        // early, which the check on done then reports as null.
        const int n = AAsset_read(asset, bytes.data() + done, 7);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // With everything consumed, one more read must return 0; a positive count would mean the asset
    // is longer than its reported length.
    const int tail = AAsset_read(asset, bytes.data(), 1);
    AAsset_close(asset);
    if (done != bytes.size() || tail != 0) return nullptr;
    jbyteArray out = env->NewByteArray(static_cast<jsize>(bytes.size()));
    if (out) env->SetByteArrayRegion(out, 0, static_cast<jsize>(bytes.size()), bytes.data());
    return out;
}

JNIEXPORT void JNICALL Java_com_kestova_platform_LogProbe_start(JNIEnv*, jclass) {
    // The old capture has to go first. make_unique alone would build the new one while the old
    // still lived, breaking the one-at-a-time rule, and the old destructor would then remove the
    // new logger.
    gLogCapture.reset();
    gLogCapture = std::make_unique<platform::LogCapture>();
}

JNIEXPORT jobjectArray JNICALL Java_com_kestova_platform_LogProbe_stopRecording(JNIEnv* env, jclass) {
    std::vector<platform::LogCapture::Entry> entries;
    // Copied before the reset because the capture's destructor clears the entries. Without a
    // preceding start the list stays empty and Java gets an empty array.
    if (gLogCapture) entries = gLogCapture->entries();
    gLogCapture.reset();
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jobjectArray lines = env->NewObjectArray(static_cast<jsize>(entries.size()), stringClass, nullptr);
    env->DeleteLocalRef(stringClass);
    if (lines == nullptr) return nullptr;
    for (size_t i = 0; i < entries.size(); ++i) {
        // A warning tagged Probe with the text "value 42" becomes "W/Probe: value 42".
        const std::string line =
            std::string(1, priorityLetter(entries[i].priority)) + "/" + entries[i].tag + ": " + entries[i].message;
        jstring text = env->NewStringUTF(line.c_str());
        if (text == nullptr) return nullptr;
        env->SetObjectArrayElement(lines, static_cast<jsize>(i), text);
        // Deleting each reference keeps the number of live local references constant however many
        // entries there are.
        env->DeleteLocalRef(text);
    }
    return lines;
}

}  // extern "C"
