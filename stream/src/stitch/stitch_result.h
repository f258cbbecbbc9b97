// The result the stitch thread accumulates: one matrix and one keyframe path per processed keyframe,
// then the panorama.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "stitch/unit.h"

namespace stitchsdk {

class StitchResult {
public:
    StitchResult();

    cv::Mat pano;
    std::string pano_path;
    float score = 0.f;  // point-of-view score
    int64_t feature_width = 240;
    int64_t feature_height = 320;
    // First the pairwise matrices, later the global ones; same length as image_paths.
    std::vector<cv::Mat> homographies;
    cv::Mat anchor;
    std::vector<std::string> image_paths;  // keyframe JPEG paths in keyframe order
    std::vector<Unit> units;

    // Releases the panorama and the matrices and empties the lists of paths and matrices; the score,
    // feature sizes, anchor and units keep their values.
    void clear();
};

}  // namespace stitchsdk
