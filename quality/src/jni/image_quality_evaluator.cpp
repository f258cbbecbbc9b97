// The natives of com.kestova.cvml.ImageQualityEvaluator and the library's load hooks.
//
// One detector and one segmenter serve every call. They hold per-call state, so one mutex
// serialises init and evaluate (and the hooks that create and delete them). JNI_OnUnload deletes
// them; the process's end does not: their networks' teardown reaches into OpenCV's own static
// state, which may be destroyed by then, and an evaluation may still be running on another thread.
#include <android/bitmap.h>
#include <android/log.h>
#include <jni.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include "grading.h"
#include "java_values.h"
#include "pano/exception_guard.h"
#include "pano/never_destroyed.h"
#include "shotgrade/evaluator.h"

namespace {

using shotgrade::kLogTag;

struct Models {
    std::mutex mutex;
    std::unique_ptr<YOLOv5> detector;
    std::unique_ptr<Unet> segmenter;
};
pano::NeverDestroyed<Models> gModels;

// Evaluates the bitmap into `result` (status at position 0), refusing what cannot be read as
// RGBA 8888 pixels.
void evaluateBitmap(JNIEnv* env, jobject bitmap, float angleThreshold, float areaThreshold,
                    std::vector<float>& result) {
    AndroidBitmapInfo info{};
    const int infoResult =
        bitmap == nullptr ? ANDROID_BITMAP_RESULT_BAD_PARAMETER : AndroidBitmap_getInfo(env, bitmap, &info);
    if (infoResult != ANDROID_BITMAP_RESULT_SUCCESS) {
        __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Failed to evaluate: cannot read the bitmap (%d)", infoResult);
        result[0] = Evaluator::kFailed;
        return;
    }
    if (info.format != ANDROID_BITMAP_FORMAT_RGBA_8888) {
        __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Failed to evaluate: invalid image format %d", info.format);
        result[0] = Evaluator::kFailed;
        return;
    }
    const shotgrade::jni::LockedPixels pixels(env, bitmap);
    if (!pixels) {
        __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Failed to evaluate: cannot lock the pixels (%d)",
                            pixels.result());
        result[0] = Evaluator::kFailed;
        return;
    }
    // Sides beyond INT_MAX do not exist on Android; clamped, they are refused as invalid input.
    const int width = static_cast<int>(std::min<uint32_t>(info.width, INT_MAX));
    const int height = static_cast<int>(std::min<uint32_t>(info.height, INT_MAX));
    shotgrade::evaluatePixels(*gModels->detector, *gModels->segmenter, pixels.data(), width, height, info.stride,
                              angleThreshold, areaThreshold, result);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*) {
    return pano::guardNative(kLogTag, "JNI_OnLoad", jint{JNI_ERR}, [] {
        const std::lock_guard<std::mutex> lock(gModels->mutex);
        gModels->detector = std::make_unique<YOLOv5>();
        gModels->segmenter = std::make_unique<Unet>();
        return jint{JNI_VERSION_1_4};
    });
}

JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) {
    pano::guardNative(kLogTag, "JNI_OnUnload", [] {
        const std::lock_guard<std::mutex> lock(gModels->mutex);
        gModels->detector.reset();
        gModels->segmenter.reset();
    });
}

JNIEXPORT jboolean JNICALL Java_com_kestova_cvml_ImageQualityEvaluator_init(JNIEnv* env, jobject, jstring yoloModelPath,
                                                                            jstring yoloConfigPath,
                                                                            jstring unetModelPath) {
    return pano::guardNative(kLogTag, "init", jboolean{JNI_FALSE}, [&]() -> jboolean {
        if (yoloModelPath == nullptr || yoloConfigPath == nullptr || unetModelPath == nullptr) {
            __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Failed to init: a model or configuration path is null");
            return JNI_FALSE;
        }
        // One at a time: after a failure an OutOfMemoryError is pending, and no JNI call may follow.
        const shotgrade::jni::UtfChars yoloModel(env, yoloModelPath);
        if (!yoloModel) return JNI_FALSE;
        const shotgrade::jni::UtfChars yoloConfig(env, yoloConfigPath);
        if (!yoloConfig) return JNI_FALSE;
        const shotgrade::jni::UtfChars unetModel(env, unetModelPath);
        if (!unetModel) return JNI_FALSE;
        const std::lock_guard<std::mutex> lock(gModels->mutex);
        return shotgrade::initModels(*gModels->detector, *gModels->segmenter, yoloModel.str(), yoloConfig.str(),
                                     unetModel.str())
                   ? JNI_TRUE
                   : JNI_FALSE;
    });
}

JNIEXPORT jfloatArray JNICALL Java_com_kestova_cvml_ImageQualityEvaluator_evaluate(JNIEnv* env, jobject, jobject bitmap,
                                                                                   jfloat angleThreshold,
                                                                                   jfloat areaThreshold) {
    return pano::guardNative(kLogTag, "evaluate", jfloatArray{nullptr}, [&]() -> jfloatArray {
        std::vector<float> result{0};
        {
            const std::lock_guard<std::mutex> lock(gModels->mutex);
            evaluateBitmap(env, bitmap, angleThreshold, areaThreshold, result);
        }
        const jsize length = static_cast<jsize>(result.size());
        jfloatArray array = env->NewFloatArray(length);
        if (array == nullptr) return nullptr;  // OutOfMemoryError pending
        env->SetFloatArrayRegion(array, 0, length, result.data());
        __android_log_print(ANDROID_LOG_INFO, kLogTag, "Evaluation result: %f", result[0]);
        return array;
    });
}

}  // extern "C"
