/*
 * Paints a synthetic shop shelf that is determined by its settings. One generator, seeded once,
 * passes through the drawing steps, so adding, removing or reordering a random draw changes
 * everything painted after it. Layers go from back to front: the wall, then for each row the board
 * with its tags and products, then the uprights, and grain over the whole picture. Rows hold
 * either varied products in bays between uprights or, with a facing period, a single product
 * repeated from edge to edge.
 */
#include <algorithm>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "products.h"
#include "sim/scene.h"

namespace sim {
namespace {

// Back wall: a light panel with smooth stains, darker just under each shelf board.
void drawWall(cv::Mat& canvas, cv::RNG& rng, int rows) {
    // One random value per 120 pixels or so, enlarged with cubic interpolation, gives soft stains
    // instead of pixel noise.
    cv::Mat stains(std::max(2, canvas.rows / 120), std::max(2, canvas.cols / 120), CV_32F);
    rng.fill(stains, cv::RNG::UNIFORM, -14.0, 14.0);
    cv::resize(stains, stains, canvas.size(), 0, 0, cv::INTER_CUBIC);
    const cv::Vec3f wall(196, 203, 208);
    // Has to equal the band height in renderShelfScene, or the shadows would drift away from the
    // boards.
    const int band = canvas.rows / rows;
    for (int y = 0; y < canvas.rows; ++y) {
        const double inBand = double(y % band) / band;
        // Brightness rises linearly from 0.72 at the top of a band to 1 at 18% of its height: in a
        // band of 300 pixels, y = 27 gives 0.09 and so 0.86.
        const float shadow = float(inBand < 0.18 ? 0.72 + 0.28 * inBand / 0.18 : 1.0);
        const float* s = stains.ptr<float>(y);
        cv::Vec3b* row = canvas.ptr<cv::Vec3b>(y);
        for (int x = 0; x < canvas.cols; ++x)
            for (int c = 0; c < 3; ++c) row[x][c] = cv::saturate_cast<uchar>((wall[c] + s[x]) * shadow);
    }
}

// The board products stand on, and its price rail in front.
void drawBoard(cv::Mat& canvas, int surfaceTop, int surface, int rail) {
    cv::rectangle(canvas, cv::Rect(0, surfaceTop, canvas.cols, surface), {170, 176, 180}, cv::FILLED);
    cv::rectangle(canvas, cv::Rect(0, surfaceTop + surface, canvas.cols, rail), {70, 72, 76}, cv::FILLED);
    cv::line(canvas, {0, surfaceTop + surface}, {canvas.cols, surfaceTop + surface}, {225, 228, 230}, 2, cv::LINE_AA);
    cv::line(canvas, {0, surfaceTop + surface + rail - 2}, {canvas.cols, surfaceTop + surface + rail - 2}, {40, 40, 42},
             2, cv::LINE_AA);
}

// Products of one bay in one row, left to right, with a price tag under each product line.
void fillBay(cv::Mat& canvas, cv::RNG& rng, int left, int right, int base, int space, cv::Rect rail) {
    int x = left + rng.uniform(4, 20);
    while (true) {
        const detail::ProductDesign design = detail::randomDesign(rng, space);
        const int gap = rng.uniform(2, 7);
        // The upper bound of an integer uniform is exclusive, so this is 1 to 4 facings.
        const int facings = rng.uniform(1, 5);
        if (x + design.width > right) break;
        // Tags are two to three rail heights wide, following the product in between: with a rail
        // of 30, products of 40, 75 and 200 pixels get tags of 60, 75 and 90.
        const int tagWidth = std::min(rail.height * 3, std::max(rail.height * 2, design.width));
        if (x + tagWidth <= right)
            detail::drawPriceTag(canvas, rng, {x, rail.y + rail.height / 8}, {tagWidth, rail.height * 3 / 4});
        // The first facing fits because of the check above; later ones stop at the bay's right
        // edge.
        for (int k = 0; k < facings && x + design.width <= right; ++k) {
            detail::drawProduct(canvas, design, x, base);
            x += design.width + gap;
        }
        // One product line in five is followed by a wide hole of 20 to 59 pixels, the others by 4
        // to 13.
        x += rng.uniform(0, 5) == 0 ? rng.uniform(20, 60) : rng.uniform(4, 14);
    }
}

// One product repeated along the whole row, a facing every `period` pixels, each with the same tag.
void fillRepeatedRow(cv::Mat& canvas, cv::RNG& rng, int period, int base, int space, cv::Rect rail) {
    detail::ProductDesign design = detail::randomDesign(rng, space);
    const int gap = std::max(2, period / 25);
    // Narrows the design so that neighbouring facings cannot overlap: a period of 100 leaves a gap
    // of 4 and at most 96 pixels for the product.
    design.width = std::min(design.width, period - gap);
    const int tagWidth = std::min(rail.height * 3, std::max(rail.height * 2, design.width));
    const unsigned tagSeed = rng.next();
    for (int x = rng.uniform(0, period); x + design.width <= canvas.cols; x += period) {
        cv::RNG tagRng(tagSeed);  // the same tag under every facing
        detail::drawPriceTag(canvas, tagRng, {x, rail.y + rail.height / 8}, {tagWidth, rail.height * 3 / 4});
        detail::drawProduct(canvas, design, x, base);
    }
}

void addGrain(cv::Mat& canvas, cv::RNG& rng) {
    // Signed values let the grain darken as well as lighten; the addition saturates back to 8
    // bits.
    cv::Mat grain(canvas.size(), CV_16SC3);
    rng.fill(grain, cv::RNG::NORMAL, 0.0, 3.0);
    cv::add(canvas, grain, canvas, cv::noArray(), CV_8U);
}

}  // namespace

Scene renderShelfScene(const ShelfSceneSettings& settings) {
    if (settings.rows < 1 || settings.width < 400 || settings.height / std::max(1, settings.rows) < 100 ||
        settings.facingPeriod < 0 || (settings.facingPeriod > 0 && settings.facingPeriod < 20))
        throw std::invalid_argument(
            "shelf scene needs at least one row, 400 pixels of width, 100 per row and a facing period of 0 or at "
            "least 20 pixels");
    cv::RNG rng(settings.seed);
    cv::Mat canvas(settings.height, settings.width, CV_8UC3);
    drawWall(canvas, rng, settings.rows);

    const int band = settings.height / settings.rows;
    const int surface = std::max(4, band / 25), rail = std::max(10, band / 11);
    const int uprightWidth = std::max(8, band / 16);
    // Positions run from 0 to the first one at or beyond the right edge, which closes the last bay
    // and is itself off the canvas.
    std::vector<int> uprights{0};
    while (uprights.back() < settings.width) uprights.push_back(uprights.back() + int(band * rng.uniform(1.8, 2.8)));

    for (int row = 0; row < settings.rows; ++row) {
        // Board and rail fill the bottom of the band. With a band of 400, surface 16 and rail 36,
        // the first surfaceTop is 348 and space is 348 - 33 = 315, which keeps products clear of
        // the band's top.
        const int surfaceTop = (row + 1) * band - surface - rail;
        const int space = surfaceTop - row * band - band / 12;
        drawBoard(canvas, surfaceTop, surface, rail);
        const cv::Rect railBox(0, surfaceTop + surface, settings.width, rail);
        if (settings.facingPeriod > 0) {
            fillRepeatedRow(canvas, rng, settings.facingPeriod, surfaceTop, space, railBox);
            continue;
        }
        for (size_t b = 0; b + 1 < uprights.size(); ++b)
            fillBay(canvas, rng, uprights[b] + uprightWidth, std::min(uprights[b + 1], settings.width), surfaceTop,
                    space, railBox);
    }
    if (settings.facingPeriod > 0) uprights.clear();  // nothing may break the repetition
    // Painted after the rows so that the posts cover the boards and rails running behind them.
    for (int x : uprights) {
        cv::rectangle(canvas, cv::Rect(x, 0, uprightWidth, settings.height), {88, 90, 95}, cv::FILLED);
        for (int y = band / 10; y < settings.height; y += band / 5)
            cv::rectangle(canvas, cv::Rect(x + uprightWidth / 3, y, uprightWidth / 3, band / 20), {40, 40, 45},
                          cv::FILLED);
    }
    addGrain(canvas, rng);

    Scene scene;
    scene.kind = "shelf";
    scene.shelf = settings;
    scene.image = canvas;
    return scene;
}

}  // namespace sim
