// Drawing of single products and price tags for the rendered shelf.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace sim::detail {

enum class Shape { Box, Bottle, Can, Jar, Pouch };

// One product line: every facing of it on the shelf looks the same.
struct ProductDesign {
    Shape shape = Shape::Box;
    int width = 0;
    int height = 0;
    cv::Scalar body, accent, label, ink;
    std::string brand;
    std::string detail;
    std::string finePrint;
    int logo = 0;     // 0 none, 1 disc, 2 triangle, 3 star, 4 diamond
    int pattern = 0;  // 0 none, 1 diagonal stripes, 2 bands, 3 chequer
    int font = 0;
};

// A random product that fits under `maxHeight` pixels.
ProductDesign randomDesign(cv::RNG& rng, int maxHeight);

// Draws the product standing on the line y = `base`, left edge at x = `left`.
void drawProduct(cv::Mat& canvas, const ProductDesign& design, int left, int base);

// A price tag of the given size with its top-left corner at `topLeft`.
void drawPriceTag(cv::Mat& canvas, cv::RNG& rng, cv::Point topLeft, cv::Size size);

}  // namespace sim::detail
