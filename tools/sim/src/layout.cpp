/*
 * Plans the route of a sweep: the size of a frame on the scene, the place of the first frame, and
 * a serpentine of rows joined by vertical moves. Sizes are worked out in scene pixels first, and
 * the legs are then expressed in pose units.
 */
#include <cmath>
#include <stdexcept>

#include "sim/path.h"

namespace sim {

cv::Matx33d SweepLayout::planeToScene(const Camera& camera) const {
    // Scales about the principal point, so the centre of the zero-pose frame lands exactly on the
    // origin.
    return {scale, 0, origin.x - scale * camera.cx, 0, scale, origin.y - scale * camera.cy, 0, 0, 1};
}

double stopSpacing(const Camera& camera, const PathSettings& settings) {
    return settings.stopsPerFrameWidth > 0 ? camera.width / camera.focal / settings.stopsPerFrameWidth : 0;
}

SweepLayout layoutSweep(cv::Size scene, const Camera& camera, const PathSettings& settings) {
    const int rows = settings.kind == PathKind::Straight ? 1 : settings.rows;
    if (rows < 1 || settings.rowOverlap < 0 || settings.rowOverlap >= 1 || settings.margin < 0 ||
        settings.margin >= 0.25 || settings.stopsPerFrameWidth < 0)
        throw std::invalid_argument(
            "path needs rows >= 1, a row overlap in [0, 1), a margin in [0, 0.25) and stops per frame width >= 0");
    const double margin = settings.margin * scene.height;
    // Rows of this height, overlapping as asked, exactly fill the space between the margins. Three
    // rows with an overlap of 0.25 divide by 3 - 2 * 0.25 = 2.5, so 2400 pixels without margins
    // give 960 per row.
    const double coverHeight = (scene.height - 2 * margin) / (rows - (rows - 1) * settings.rowOverlap);

    SweepLayout layout;
    layout.scale = coverHeight / camera.height;
    layout.frameWidthOnScene = layout.scale * camera.width;
    const double left = margin + layout.frameWidthOnScene / 2;
    const double right = scene.width - margin - layout.frameWidthOnScene / 2;
    if (right < left) throw std::invalid_argument("the scene is too narrow for a sweep with these frames");
    layout.origin = {left, margin + coverHeight / 2};

    // Pose units are scene pixels divided by (scale * focal).
    const double unit = 1.0 / (layout.scale * camera.focal);
    double length = (right - left) * unit;
    if (settings.stopsPerFrameWidth > 0) {
        const double spacing = stopSpacing(camera, settings);
        // Cuts the row to a whole number of spacings, so both of its ends are stops. The 1e-9
        // keeps an exact multiple from losing its last stop to rounding.
        length = std::floor(length / spacing + 1e-9) * spacing;
    }
    const double rowStep = coverHeight * (1 - settings.rowOverlap) * unit;
    for (int row = 0; row < rows; ++row) {
        const double y = row * rowStep;
        const bool rightwards = row % 2 == 0;
        const cv::Point2d start(rightwards ? 0 : length, y), end(rightwards ? length : 0, y);
        // The move between rows starts where the last row ended, which keeps the legs connected;
        // row -1 marks it.
        if (row > 0) layout.legs.push_back({layout.legs.back().to, start, -1});
        layout.legs.push_back({start, end, row});
    }
    return layout;
}

}  // namespace sim
