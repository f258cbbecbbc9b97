// What the two natives of ImageQualityEvaluator do once their Java arguments are native values:
// initialise the detector and the segmenter, and evaluate a photo with both. Logs as the binding
// does (tag "ImageQuality").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shotgrade/unet.h"
#include "shotgrade/yolov5.h"

namespace shotgrade {

constexpr const char* kLogTag = "ImageQuality";

// Initialises the detector, then the segmenter. An empty model path leaves that model simulating
// (logged as a warning). False, with the failure logged, when either fails.
bool initModels(YOLOv5& detector, Unet& segmenter, const std::string& yoloModelPath, const std::string& yoloConfigPath,
                const std::string& unetModelPath);

// Runs both models on the photo and fills `result` (which holds the status at position 0): the
// detections, the segments and the quality value, or -1 with the findings filled so far when a
// model fails (logged).
void evaluatePixels(YOLOv5& detector, Unet& segmenter, const uint8_t* rgba, int width, int height, size_t stride,
                    float angleThreshold, float areaThreshold, std::vector<float>& result);

}  // namespace shotgrade
