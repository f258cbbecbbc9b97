// Shared pieces of the streaming stitcher's tests: the generated models, a valid configuration to vary,
// a scratch directory.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <android/log.h>

#include <nlohmann/json.hpp>

#include "pano/testing/temp_dir.h"

#ifndef STREAM_TEST_MODELS
#error "STREAM_TEST_MODELS must name the folder of the generated test models"
#endif

namespace streamtest {

inline std::string modelPath(const std::string& name) {
    return std::string(STREAM_TEST_MODELS) + "/" + name;
}

inline std::vector<char> fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The asset names of the three models.
inline constexpr const char* kDetectorModel = "best_int8.onnx";
inline constexpr const char* kXFeatureModel = "xfeat_2048_1280x720_fp16.onnx";
inline constexpr const char* kLightglueModel = "lighterglue_L3_fp16.onnx";

// A configuration with all ten keys that the engine accepts.
inline nlohmann::json validConfig() {
    return {{"feature_width", 640},   {"feature_height", 480},           {"max_num_keyframes", 40},
            {"max_pano_width", 4000}, {"max_pano_height", 2000},         {"key_frame_sep", 300},
            {"thresh_score", 0.5},    {"feature_detector_type", "SIFT"}, {"feature_matcher_type", "BF"},
            {"refine_homography", 1}};
}

// Lets debug lines through the Android log while it lives (they are filtered out by default).
class DebugLogging {
public:
    DebugLogging() : previous_(__android_log_set_minimum_priority(ANDROID_LOG_DEBUG)) {}
    ~DebugLogging() { __android_log_set_minimum_priority(previous_); }
    DebugLogging(const DebugLogging&) = delete;
    DebugLogging& operator=(const DebugLogging&) = delete;

private:
    int previous_;
};

// A fresh directory, removed with everything in it.
class ScratchDir : public pano::testing::TempDir {
public:
    ScratchDir() : pano::testing::TempDir("streampano") {}
};

}  // namespace streamtest
