#include "stitcher/canvas_warp.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace Retail {

namespace {

constexpr int kTile = 32;

// Where one shot may write, and which canvas pixels it is sure to write.
struct ShotArea {
    bool drawn = false;        // M is finite
    bool bounded = false;      // every corner in front of the camera: the outline is known
    cv::Rect area;             // canvas rectangle holding every pixel the shot can write
    bool hasInterior = false;  // whether `interior` is known (all corners in front of the camera)
    cv::Point2d interior[4];   // canvas pixels inside this quad sample the picture itself
};

// The picture's rectangle [x0, x1] x [y0, y1] mapped by M; false when a corner is behind the camera.
bool mapRectangle(const cv::Matx33d& M, double x0, double y0, double x1, double y1, cv::Point2d out[4]) {
    const cv::Point2d corners[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int k = 0; k < 4; ++k) {
        const cv::Point2d& c = corners[k];
        const double z = M(2, 0) * c.x + M(2, 1) * c.y + M(2, 2);
        if (!(z > 0)) return false;
        out[k] = {(M(0, 0) * c.x + M(0, 1) * c.y + M(0, 2)) / z, (M(1, 0) * c.x + M(1, 1) * c.y + M(1, 2)) / z};
    }
    return true;
}

ShotArea areaOf(const CanvasShot& shot, cv::Size canvas) {
    ShotArea a;
    for (const double v : shot.M.val)
        if (!std::isfinite(v)) return a;
    a.drawn = true;
    // Nearest-neighbour sampling reads picture pixel round(x) for x in [-0.5, w - 0.5): the pixels
    // that can be written lie in the image of that rectangle, taken here with half a pixel to spare.
    // With every corner in front of the camera the image is the hull of the mapped corners.
    const double w = shot.image->cols, h = shot.image->rows;
    cv::Point2d outline[4];
    if (!mapRectangle(shot.M, -1, -1, w, h, outline)) {
        a.area = cv::Rect(0, 0, canvas.width, canvas.height);
        return a;
    }
    a.bounded = true;
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (const cv::Point2d& p : outline) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    const auto clampTo = [](double v, int limit) { return static_cast<int>(std::clamp(v, 0.0, double(limit))); };
    const int x0 = clampTo(std::floor(minX) - 1, canvas.width), x1 = clampTo(std::ceil(maxX) + 2, canvas.width);
    const int y0 = clampTo(std::floor(minY) - 1, canvas.height), y1 = clampTo(std::ceil(maxY) + 2, canvas.height);
    a.area = cv::Rect(x0, y0, x1 - x0, y1 - y0);
    // Sampling x in [0.5, w - 1.5] reads a pixel of the picture whatever the rounding of the inverse.
    a.hasInterior = w >= 3 && h >= 3 && mapRectangle(shot.M, 0.5, 0.5, w - 1.5, h - 1.5, a.interior);
    return a;
}

// Whether p lies inside the convex quad (either orientation).
bool insideQuad(const cv::Point2d quad[4], const cv::Point2d& p) {
    int sign = 0;
    for (int k = 0; k < 4; ++k) {
        const cv::Point2d& a = quad[k];
        const cv::Point2d& b = quad[(k + 1) % 4];
        const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s == 0) return false;
        if (sign == 0) sign = s;
        if (s != sign) return false;
    }
    return true;
}

// Warps the shot into `part` (inside its area) with OpenCV's inverse of M shifted to the rectangle.
void warpPart(const CanvasShot& shot, const cv::Matx33d& inverse, const cv::Rect& part, cv::Mat& canvas) {
    if (part.empty()) return;
    // Canvas pixel (x0 + u, y0 + v) samples inverse * (x0 + u, y0 + v, 1).
    cv::Matx33d shifted = inverse;
    for (int r = 0; r < 3; ++r) shifted(r, 2) += inverse(r, 0) * part.x + inverse(r, 1) * part.y;
    cv::Mat dst = canvas(part);
    cv::warpPerspective(*shot.image, dst, shifted, part.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP,
                        cv::BORDER_TRANSPARENT);
}

}  // namespace

void paintShots(const std::vector<CanvasShot>& shots, cv::Mat& canvas) {
    const cv::Size size = canvas.size();
    const int tilesX = (size.width + kTile - 1) / kTile, tilesY = (size.height + kTile - 1) / kTile;
    const auto tileRect = [&](int tx, int ty) {
        return cv::Rect(tx * kTile, ty * kTile, kTile, kTile) & cv::Rect(0, 0, size.width, size.height);
    };

    // From the last shot to the first: the tiles each shot must draw (those no later shot covers),
    // then the tiles it covers for the shots before it.
    std::vector<ShotArea> areas(shots.size());
    std::vector<std::vector<uint8_t>> draws(shots.size());
    std::vector<uint8_t> covered(size_t(tilesX) * size_t(tilesY), 0);
    for (size_t i = shots.size(); i-- > 0;) {
        ShotArea& a = areas[i] = areaOf(shots[i], size);
        if (!a.drawn || a.area.empty()) continue;
        const int tx0 = a.area.x / kTile, tx1 = (a.area.br().x - 1) / kTile;
        const int ty0 = a.area.y / kTile, ty1 = (a.area.br().y - 1) / kTile;
        std::vector<uint8_t>& draw = draws[i];
        draw.assign(covered.size(), 0);
        for (int ty = ty0; ty <= ty1; ++ty)
            for (int tx = tx0; tx <= tx1; ++tx) draw[size_t(ty) * tilesX + tx] = !covered[size_t(ty) * tilesX + tx];
        if (!a.hasInterior) continue;
        for (int ty = ty0; ty <= ty1; ++ty) {
            for (int tx = tx0; tx <= tx1; ++tx) {
                const cv::Rect t = tileRect(tx, ty);
                const double l = t.x, r = t.br().x - 1, top = t.y, bottom = t.br().y - 1;
                if (insideQuad(a.interior, {l, top}) && insideQuad(a.interior, {r, top}) &&
                    insideQuad(a.interior, {r, bottom}) && insideQuad(a.interior, {l, bottom}))
                    covered[size_t(ty) * tilesX + tx] = 1;
            }
        }
    }

    std::vector<cv::Matx33d> inverses(shots.size());
    for (size_t i = 0; i < shots.size(); ++i)
        if (areas[i].drawn) cv::invert(shots[i].M, inverses[i]);  // as cv::warpPerspective inverts its matrix

    // Each band of tile rows draws the shots in order, each shot's tiles joined into runs along each
    // row of tiles. Bands write disjoint rows of the canvas, so they run in parallel and any split
    // gives the same pixels; except that a shot reaching behind the camera is warped over the whole
    // canvas in one piece (a matrix shifted to a band rounds differently, which near the horizon of
    // such a view moves whole runs of pixels), so its presence keeps the canvas one band.
    bool anyUnbounded = false;
    for (const ShotArea& a : areas) anyUnbounded |= a.drawn && !a.bounded;
    const auto drawBand = [&](const cv::Range& band) {
        const cv::Rect bandRect =
            cv::Rect(0, band.start * kTile, size.width, (band.end - band.start) * kTile) & cv::Rect(cv::Point(), size);
        for (size_t i = 0; i < shots.size(); ++i) {
            const ShotArea& a = areas[i];
            if (!a.drawn || a.area.empty()) continue;
            if (!a.bounded) {
                warpPart(shots[i], inverses[i], a.area & bandRect, canvas);  // the whole canvas
                continue;
            }
            const std::vector<uint8_t>& draw = draws[i];
            const int tx0 = a.area.x / kTile, tx1 = (a.area.br().x - 1) / kTile;
            const int ty0 = std::max(a.area.y / kTile, band.start);
            const int ty1 = std::min((a.area.br().y - 1) / kTile, band.end - 1);
            for (int ty = ty0; ty <= ty1; ++ty) {
                for (int tx = tx0; tx <= tx1;) {
                    if (!draw[size_t(ty) * tilesX + tx]) {
                        ++tx;
                        continue;
                    }
                    const int start = tx;
                    while (tx <= tx1 && draw[size_t(ty) * tilesX + tx]) ++tx;
                    const cv::Rect run = tileRect(start, ty) | tileRect(tx - 1, ty);
                    warpPart(shots[i], inverses[i], run & a.area, canvas);
                }
            }
        }
    };
    if (anyUnbounded)
        drawBand(cv::Range(0, tilesY));
    else
        cv::parallel_for_(cv::Range(0, tilesY), drawBand);
}

}  // namespace Retail
