/*
 * Runs the detector and then the segmenter, once to load them and once per photo, and turns the
 * error string each returns, where empty means success, into a log line plus false or kFailed. One
 * result vector passes through both models and then into Evaluator::evaluate, with position 0
 * reserved for the status. The first failure ends the call, so later steps can rely on the earlier
 * ones having succeeded.
 */
#include "grading.h"

#include <android/log.h>

#include "pano/invariant.h"
#include "shotgrade/evaluator.h"

namespace shotgrade {
namespace {

void warnIfSimulating(const std::string& modelPath, const char* model) {
    if (modelPath.empty()) {
        __android_log_print(ANDROID_LOG_WARN, kLogTag, "No %s model path: %s returns its simulated result", model,
                            model);
    }
}

}  // namespace

bool initModels(YOLOv5& detector, Unet& segmenter, const std::string& yoloModelPath, const std::string& yoloConfigPath,
                const std::string& unetModelPath) {
    std::string error = detector.init(yoloModelPath, yoloConfigPath);
    if (!error.empty()) {
        __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Failed to init YOLO: %s", error.c_str());
        return false;
    }
    error = segmenter.init(unetModelPath, "");
    if (!error.empty()) {
        __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Failed to init U-Net: %s", error.c_str());
        return false;
    }
    // Reached only once both inits have succeeded, so these warnings concern an empty path and not
    // a failed load.
    warnIfSimulating(yoloModelPath, "YOLO");
    warnIfSimulating(unetModelPath, "U-Net");
    __android_log_print(ANDROID_LOG_INFO, kLogTag, "Models initialized successfully");
    return true;
}

void evaluatePixels(YOLOv5& detector, Unet& segmenter, const uint8_t* rgba, int width, int height, size_t stride,
                    float angleThreshold, float areaThreshold, std::vector<float>& result) {
    // The failure branches write result[0] without checking, so the caller must pass in a vector
    // that already has its status element.
    PANO_ASSERT(!result.empty());
    std::string error = detector.infer(rgba, width, height, stride, result);
    if (!error.empty()) {
        __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Failed to run YOLO: %s", error.c_str());
        result[0] = Evaluator::kFailed;
        return;
    }
    error = segmenter.infer(rgba, width, height, stride, result);
    if (!error.empty()) {
        __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Failed to run U-Net: %s", error.c_str());
        result[0] = Evaluator::kFailed;
        return;
    }
    Evaluator::evaluate(result, angleThreshold, areaThreshold);
}

}  // namespace shotgrade
