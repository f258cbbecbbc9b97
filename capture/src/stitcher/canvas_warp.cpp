#include "stitcher/canvas_warp.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace Retail {

void warpIntoCanvas(const cv::Mat& src, const cv::Matx33d& M, cv::Mat& canvas) {
    for (const double v : M.val)
        if (!std::isfinite(v)) return;
    cv::Matx33d inverse;
    cv::invert(M, inverse);  // as cv::warpPerspective inverts its matrix

    // Nearest-neighbour sampling reads source pixel round(x) for x in [-0.5, w - 0.5): the area
    // that can be written is the image of that rectangle, taken here with half a pixel to spare.
    const double w = src.cols, h = src.rows;
    const cv::Point2d corners[] = {{-1, -1}, {w, -1}, {w, h}, {-1, h}};
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    bool bounded = true;
    for (const cv::Point2d& c : corners) {
        const double z = M(2, 0) * c.x + M(2, 1) * c.y + M(2, 2);
        if (!(z > 0)) {
            bounded = false;
            break;
        }
        const double x = (M(0, 0) * c.x + M(0, 1) * c.y + M(0, 2)) / z;
        const double y = (M(1, 0) * c.x + M(1, 1) * c.y + M(1, 2)) / z;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    cv::Rect area(0, 0, canvas.cols, canvas.rows);
    if (bounded) {
        // With every corner in front of the camera the outline is the hull of the mapped corners.
        const auto clampTo = [](double v, int limit) { return static_cast<int>(std::clamp(v, 0.0, double(limit))); };
        const int x0 = clampTo(std::floor(minX) - 1, canvas.cols), x1 = clampTo(std::ceil(maxX) + 2, canvas.cols);
        const int y0 = clampTo(std::floor(minY) - 1, canvas.rows), y1 = clampTo(std::ceil(maxY) + 2, canvas.rows);
        area = cv::Rect(x0, y0, x1 - x0, y1 - y0);
        if (area.empty()) return;
    }
    // Canvas pixel (x0 + u, y0 + v) samples inverse * (x0 + u, y0 + v, 1).
    cv::Matx33d shifted = inverse;
    for (int r = 0; r < 3; ++r) shifted(r, 2) += inverse(r, 0) * area.x + inverse(r, 1) * area.y;
    cv::Mat part = canvas(area);
    cv::warpPerspective(src, part, shifted, area.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP,
                        cv::BORDER_TRANSPARENT);
}

}  // namespace Retail
