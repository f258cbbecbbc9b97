// The natives of com.kestova.cvml.ImageStitcher and the library's load hooks: thin adapters between
// Java values and the one process-wide Retail::Stitcher.
//
// Everything the application hands over is checked here, before the engine is touched: arrays
// present and long enough, bitmaps of the panorama's size and format, strings null or not. The
// engine's own order checks (a running task, a pending shot) answer 310.
//
// Android calls track on the camera thread and stitch, deleteLastImage and getTrackingStatus on the
// UI thread, so one mutex serialises them with the lifecycle calls. updateSensor (sensor thread)
// and shootManually take only the engine's own small locks; errorMessage reads no state.
#include <android/bitmap.h>
#include <jni.h>

#include <memory>
#include <mutex>
#include <vector>

#include "jni_holders.h"
#include "pano/exception_guard.h"
#include "pano/never_destroyed.h"
#include "stitcher/logger.h"
#include "stitcher/stitcher.h"

namespace {

using Retail::StitchError;
using Retail::jni::LockedBitmap;
using Retail::jni::readString;

constexpr const char* kTag = Retail::kAndroidLogTag;

// The one engine and the lock of the serialised calls. Created by JNI_OnLoad and released by
// JNI_OnUnload, never by the process's end: the engine's teardown stops a running task, which logs
// through a logger that may be destroyed by then, and a call may still be running on another thread.
struct Binding {
    std::mutex mutex;
    std::unique_ptr<Retail::Stitcher> stitcher;
};
pano::NeverDestroyed<Binding> gBinding;

jint result(StitchError error) {
    return static_cast<jint>(error);
}

// What the binding requires of a panorama bitmap: RGBA 8888, exactly the panorama's size, rows at
// least as long as the pixels (a longer stride is honoured).
bool isPanoramaBitmap(JNIEnv* env, jobject bitmap, cv::Size size, uint32_t& stride) {
    AndroidBitmapInfo info{};
    if (bitmap == nullptr || AndroidBitmap_getInfo(env, bitmap, &info) != ANDROID_BITMAP_RESULT_SUCCESS) return false;
    stride = info.stride;
    return info.format == ANDROID_BITMAP_FORMAT_RGBA_8888 && int64_t{info.width} == size.width &&
           int64_t{info.height} == size.height && uint64_t{info.stride} >= uint64_t{info.width} * 4;
}

// Runs stitch or deleteLastImage on the two bitmaps' pixels: 310 without a running task, 302 when
// a bitmap is not the panorama's (null, another format or size, the same bitmap twice) or cannot be
// locked; nothing is written then.
template <typename Call>
jint drawIntoBitmaps(JNIEnv* env, jobject pano, jobject roi, Call call) {
    const std::lock_guard<std::mutex> lock(gBinding->mutex);
    Retail::Stitcher& stitcher = *gBinding->stitcher;
    if (!stitcher.isTaskRunning()) return result(StitchError::SdkNotInitialized);
    const cv::Size size = stitcher.panoramaSize();
    uint32_t panoStride = 0, roiStride = 0;
    if (!isPanoramaBitmap(env, pano, size, panoStride) || !isPanoramaBitmap(env, roi, size, roiStride) ||
        env->IsSameObject(pano, roi))
        return result(StitchError::InvalidPanoramaSize);
    const LockedBitmap panoPixels(env, pano);
    if (panoPixels.pixels() == nullptr) return result(StitchError::InvalidPanoramaSize);
    const LockedBitmap roiPixels(env, roi);
    if (roiPixels.pixels() == nullptr) return result(StitchError::InvalidPanoramaSize);
    return result(call(stitcher, panoPixels.pixels(), panoStride, roiPixels.pixels(), roiStride));
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*) {
    return pano::guardNative(kTag, "JNI_OnLoad", jint{JNI_ERR}, [] {
        const std::lock_guard<std::mutex> lock(gBinding->mutex);
        gBinding->stitcher = std::make_unique<Retail::Stitcher>();
        return jint{JNI_VERSION_1_4};
    });
}

JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) {
    pano::guardNative(kTag, "JNI_OnUnload", [] {
        const std::lock_guard<std::mutex> lock(gBinding->mutex);
        gBinding->stitcher.reset();
    });
}

JNIEXPORT jint JNICALL Java_com_kestova_cvml_ImageStitcher_init(JNIEnv* env, jobject, jstring s1, jstring s2,
                                                                jstring s3, jboolean hasGyroscope,
                                                                jboolean hasGravity, jint panoWidth, jint panoHeight,
                                                                jint previewWidth, jint previewHeight) {
    return pano::guardNative(kTag, "init", result(StitchError::OutOfMemory), [&] {
        Retail::StitchConfig config;
        // Each string is read only once the one before it was.
        if (!readString(env, s1, config.extraString1) || !readString(env, s2, config.extraString2) ||
            !readString(env, s3, config.extraString3))
            return result(StitchError::OutOfMemory);
        config.hasGyroscope = hasGyroscope == JNI_TRUE;
        config.hasGravity = hasGravity == JNI_TRUE;
        config.panoWidth = panoWidth;
        config.panoHeight = panoHeight;
        config.previewWidth = previewWidth;
        config.previewHeight = previewHeight;
        const std::lock_guard<std::mutex> lock(gBinding->mutex);
        return result(gBinding->stitcher->init(config));
    });
}

JNIEXPORT void JNICALL Java_com_kestova_cvml_ImageStitcher_free(JNIEnv*, jobject) {
    pano::guardNative(kTag, "free", [] {
        const std::lock_guard<std::mutex> lock(gBinding->mutex);
        gBinding->stitcher->free();
    });
}

JNIEXPORT jint JNICALL Java_com_kestova_cvml_ImageStitcher_start(JNIEnv* env, jobject, jstring taskDir,
                                                                 jboolean freeMode) {
    return pano::guardNative(kTag, "start", result(StitchError::OutOfMemory), [&] {
        std::string dir;
        if (!readString(env, taskDir, dir)) return result(StitchError::OutOfMemory);
        const std::lock_guard<std::mutex> lock(gBinding->mutex);
        return result(gBinding->stitcher->start(dir, freeMode == JNI_TRUE));
    });
}

JNIEXPORT void JNICALL Java_com_kestova_cvml_ImageStitcher_stop(JNIEnv*, jobject) {
    pano::guardNative(kTag, "stop", [] {
        const std::lock_guard<std::mutex> lock(gBinding->mutex);
        gBinding->stitcher->stop();
    });
}

JNIEXPORT jint JNICALL Java_com_kestova_cvml_ImageStitcher_track(JNIEnv* env, jobject, jbyteArray nv21) {
    return pano::guardNative(kTag, "track", result(StitchError::OutOfMemory), [&] {
        if (nv21 == nullptr) return result(StitchError::InvalidPreviewSize);
        const std::lock_guard<std::mutex> lock(gBinding->mutex);
        Retail::Stitcher& stitcher = *gBinding->stitcher;
        if (!stitcher.isTaskRunning()) return result(StitchError::SdkNotInitialized);
        if (int64_t{env->GetArrayLength(nv21)} < stitcher.previewFrameBytes())
            return result(StitchError::InvalidPreviewSize);
        const auto frame = Retail::jni::pinBytes(env, nv21);
        if (frame.data() == nullptr) return result(StitchError::OutOfMemory);
        return result(stitcher.track(reinterpret_cast<const uint8_t*>(frame.data())));
    });
}

JNIEXPORT jint JNICALL Java_com_kestova_cvml_ImageStitcher_stitch(JNIEnv* env, jobject, jobject pano, jobject roi) {
    return pano::guardNative(kTag, "stitch", result(StitchError::OutOfMemory), [&] {
        return drawIntoBitmaps(env, pano, roi, [](Retail::Stitcher& s, uint8_t* p, size_t ps, uint8_t* r, size_t rs) {
            return s.stitch(p, r, ps, rs);
        });
    });
}

JNIEXPORT jint JNICALL Java_com_kestova_cvml_ImageStitcher_deleteLastImage(JNIEnv* env, jobject, jobject pano,
                                                                           jobject roi) {
    return pano::guardNative(kTag, "deleteLastImage", result(StitchError::OutOfMemory), [&] {
        return drawIntoBitmaps(env, pano, roi, [](Retail::Stitcher& s, uint8_t* p, size_t ps, uint8_t* r, size_t rs) {
            return s.deleteLastImage(p, r, ps, rs);
        });
    });
}

JNIEXPORT void JNICALL Java_com_kestova_cvml_ImageStitcher_updateSensor(JNIEnv* env, jobject, jfloatArray values) {
    pano::guardNative(kTag, "updateSensor", [&] {
        if (values == nullptr) return;
        const jsize count = env->GetArrayLength(values);
        const auto reading = Retail::jni::pinFloats(env, values);
        if (reading.data() == nullptr) return;
        gBinding->stitcher->updateSensor(reading.data(), count);
    });
}

JNIEXPORT jfloatArray JNICALL Java_com_kestova_cvml_ImageStitcher_getTrackingStatus(JNIEnv* env, jobject) {
    return pano::guardNative(kTag, "getTrackingStatus", jfloatArray{nullptr}, [&]() -> jfloatArray {
        std::vector<float> status;
        {
            const std::lock_guard<std::mutex> lock(gBinding->mutex);
            status = gBinding->stitcher->getTrackingStatus();
        }
        const jsize length = static_cast<jsize>(status.size());
        jfloatArray array = env->NewFloatArray(length);
        if (array == nullptr) return nullptr;  // OutOfMemoryError pending
        env->SetFloatArrayRegion(array, 0, length, status.data());
        return array;
    });
}

JNIEXPORT jstring JNICALL Java_com_kestova_cvml_ImageStitcher_errorMessage(JNIEnv* env, jobject, jint code,
                                                                          jboolean chinese) {
    return pano::guardNative(kTag, "errorMessage", jstring{nullptr}, [&] {
        const std::string message = Retail::Stitcher::errorMessage(static_cast<StitchError>(code), chinese == JNI_TRUE);
        return env->NewStringUTF(message.c_str());
    });
}

JNIEXPORT jstring JNICALL Java_com_kestova_cvml_ImageStitcher_getLastImagePath(JNIEnv* env, jobject) {
    return pano::guardNative(kTag, "getLastImagePath", jstring{nullptr}, [&] {
        std::string path;
        {
            const std::lock_guard<std::mutex> lock(gBinding->mutex);
            path = gBinding->stitcher->getLastImagePath();
        }
        return env->NewStringUTF(path.c_str());
    });
}

JNIEXPORT jdouble JNICALL Java_com_kestova_cvml_ImageStitcher_evaluateFPS(JNIEnv* env, jobject, jstring imagePath) {
    return pano::guardNative(kTag, "evaluateFPS", jdouble{0}, [&] {
        std::string path;
        if (!readString(env, imagePath, path)) return jdouble{0};
        const std::lock_guard<std::mutex> lock(gBinding->mutex);
        return jdouble{gBinding->stitcher->evaluateFPS(path)};
    });
}

JNIEXPORT void JNICALL Java_com_kestova_cvml_ImageStitcher_shootManually(JNIEnv*, jobject) {
    pano::guardNative(kTag, "shootManually", [] { gBinding->stitcher->shootManually(); });
}

}  // extern "C"
