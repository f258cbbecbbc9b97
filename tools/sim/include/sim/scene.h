// The planar picture a sweep looks at: a rendered shelf or a photograph.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace sim {

// A shelf drawn by the project: `rows` shelf boards with price rails and tags, bays between
// uprights, products of varied shapes, colours, sizes and printed labels. The same settings give
// the same picture, byte for byte.
struct ShelfSceneSettings {
    unsigned seed = 1;
    int width = 6000;
    int height = 2400;
    int rows = 4;
};

struct Scene {
    std::string kind;          // "shelf" (rendered) or "image" (read from `path`)
    std::string path;          // the picture's file for "image"
    ShelfSceneSettings shelf;  // how a "shelf" was rendered
    cv::Mat image;             // 8-bit BGR
};

// Throws std::invalid_argument when the settings cannot give a shelf (too small, no rows).
Scene renderShelfScene(const ShelfSceneSettings& settings);

// Throws std::runtime_error when the file cannot be read as an image.
Scene loadSceneImage(const std::string& path);

}  // namespace sim
