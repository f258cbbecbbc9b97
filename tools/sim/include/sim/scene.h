// The planar picture a sweep looks at: a rendered shelf or a photograph.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace sim {

// A shelf drawn by the project: `rows` shelf boards with price rails and tags, bays between
// uprights, products of varied shapes, colours, sizes and printed labels. With a facing period, each
// row holds one product instead, the same facing and price tag every `facingPeriod` pixels with no
// uprights between them: the repetition that defeats feature matching on real shelves. The same
// settings give the same picture, byte for byte.
struct ShelfSceneSettings {
    unsigned seed = 1;
    int width = 6000;
    int height = 2400;
    int rows = 4;
    int facingPeriod = 0;  // pixels; 0: varied products in bays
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
