// The engine's configuration, filled by Stitcher::loadConfig from the ten mandatory keys.
#pragma once

#include <cstdint>
#include <string>

namespace stitchsdk {

struct StitcherConfig {
    uint64_t max_num_keyframes = 0;  // capacity of the keyframe store
    uint64_t max_pano_width = 0;
    uint64_t max_pano_height = 0;
    uint64_t feature_width = 0;  // size of the image handed to the feature extractor
    uint64_t feature_height = 0;
    uint64_t key_frame_sep = 0;  // minimum timestamp difference between consecutive keyframes
    float thresh_score = 0.f;    // score threshold of the learned matcher
    bool refine_homography = false;
    std::string feature_detector_type;  // "SIFT" or "XFEATURE"
    std::string feature_matcher_type;   // "BF" or "LIGHTGLUE"
};

}  // namespace stitchsdk
