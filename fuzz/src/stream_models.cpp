/*
 * Loads the test models the streaming engines need and builds a JSON configuration for such an
 * engine around the caller's detector, matcher and keyframe limit.
 */
#include "fuzz/stream_models.h"

#include <stdexcept>

#include "stitch_sdk.h"

namespace pano::fuzz {

void loadStreamTestModels() {
    // The static initialiser runs once, even with concurrent callers. If it throws, the variable
    // stays uninitialised and the next call tries again.
    static const bool loaded = [] {
        const std::string assets = FUZZ_STREAM_ASSETS;
        if (initUnitDetector((assets + "/best_int8.onnx").c_str()) == nullptr ||
            initXFeature((assets + "/xfeat_2048_1280x720_fp16.onnx").c_str()) == nullptr ||
            initLightglue((assets + "/lighterglue_L3_fp16.onnx").c_str()) == nullptr) {
            throw std::runtime_error("the streaming test models did not load from " + assets);
        }
        return true;
    }();
    (void)loaded;
}

// Both names are pasted in unescaped, so they must be non-null and free of quotes and backslashes.
std::string streamConfig(const char* detector, const char* matcher, int maxKeyframes) {
    return std::string("{\"feature_width\": 320, \"feature_height\": 240, \"max_num_keyframes\": ") +
           std::to_string(maxKeyframes) +
           ", \"max_pano_width\": 2400, \"max_pano_height\": 1200, \"key_frame_sep\": 0, \"thresh_score\": 0.6, "
           "\"feature_detector_type\": \"" + detector + "\", \"feature_matcher_type\": \"" + matcher +
           "\", \"refine_homography\": 1}";
}

}  // namespace pano::fuzz
