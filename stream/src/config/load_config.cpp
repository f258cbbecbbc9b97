// Stitcher::loadConfig: the ten configuration keys, in order, with their conversions and the ranges
// the engine can run with.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "stitch/stitcher.h"
#include "stream_log.h"

namespace stitchsdk {
namespace {

// The key's text as an integer (std::stoi: leading digits, rest ignored), sign-extended to 64 bits.
uint64_t integerOf(const Configurator& values, const char* key) {
    return static_cast<uint64_t>(static_cast<int64_t>(std::stoi(values.getValue(key))));
}

// An integer key that sizes something: a value outside [low, high] would break the engine later (no
// keyframe store, a zero-sized resize on the stitch thread, a canvas that exhausts memory).
uint64_t sizeOf(const Configurator& values, const char* key, uint64_t low, uint64_t high) {
    const uint64_t value = integerOf(values, key);
    if (value < low || value > high) {
        throw std::out_of_range(std::string(key) + " out of range: " + values.getValue(key) + " (allowed " +
                                std::to_string(low) + " to " + std::to_string(high) + ")");
    }
    return value;
}

constexpr uint64_t kMaxFeatureSide = 8192;
constexpr uint64_t kMaxKeyframes = 1000;
constexpr uint64_t kMaxPanoramaSide = 16384;

}  // namespace

int Stitcher::loadConfig(const std::string& path) {
    return applyConfiguration([&] { return Configurator(path); });
}

int Stitcher::loadConfig(const char* buffer, size_t length) {
    return applyConfiguration([&] { return Configurator(buffer, length); });
}

int Stitcher::applyConfiguration(const std::function<Configurator()>& read) {
    LOGI("loadConfig called");
    try {
        const Configurator values = read();
        StitcherConfig& config = stitcher_config_;
        config.feature_width = sizeOf(values, "feature_width", 1, kMaxFeatureSide);
        config.feature_height = sizeOf(values, "feature_height", 1, kMaxFeatureSide);
        config.max_num_keyframes = sizeOf(values, "max_num_keyframes", 1, kMaxKeyframes);
        config.max_pano_width = sizeOf(values, "max_pano_width", 1, kMaxPanoramaSide);
        config.max_pano_height = sizeOf(values, "max_pano_height", 1, kMaxPanoramaSide);
        config.key_frame_sep = integerOf(values, "key_frame_sep");
        config.thresh_score = std::stof(values.getValue("thresh_score"));
        config.feature_detector_type = values.getValue("feature_detector_type");
        config.feature_matcher_type = values.getValue("feature_matcher_type");
        config.refine_homography = integerOf(values, "refine_homography") != 0;
        return 0;
    } catch (const std::exception& e) {
        LOGE("Error: %s", e.what());
        return 1;
    }
}

}  // namespace stitchsdk
