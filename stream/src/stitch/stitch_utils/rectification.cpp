#include "stitch/stitch_utils/rectification.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "stitch/stitch_utils/corner_mapping.h"
#include "stitch/stitch_utils/panorama_layout.h"
#include "stream_log.h"

namespace stitchsdk {
namespace {

// Both directions run one search. The vertical one works in transposed coordinates (x and y exchanged):
// there its top and bottom borders are left and right borders, and its correction, transposed back, is
// the one the search found.
enum class Axis { Horizontal, Vertical };

constexpr double kCollapsedCorners = 0.001;
constexpr double kLineTolerance = 1.0;

cv::Point2d oriented(const cv::Point2f& p, Axis axis) {
    return axis == Axis::Horizontal ? cv::Point2d(p.x, p.y) : cv::Point2d(p.y, p.x);
}

// A border line x = c y + f, kept as its x at the layout's top and bottom.
struct BorderLine {
    double top;
    double bottom;
};

bool collapsed(const std::vector<cv::Point2f>& mapped) {
    for (size_t i = 0; i < mapped.size(); ++i) {
        for (size_t j = i + 1; j < mapped.size(); ++j) {
            const double dx = static_cast<double>(mapped[i].x) - mapped[j].x;
            const double dy = static_cast<double>(mapped[i].y) - mapped[j].y;
            if (std::sqrt(dx * dx + dy * dy) < kCollapsedCorners) return true;
        }
    }
    return false;
}

// Lines through two points of the list (in list order) with no point of the list more than one pixel
// outside: to their left for the left border (outside = -1), to their right for the right border (+1).
std::vector<BorderLine> borderLines(const std::vector<cv::Point2d>& points, int outside, double top, double bottom) {
    std::vector<BorderLine> lines;
    for (size_t i = 0; i < points.size(); ++i) {
        for (size_t j = i + 1; j < points.size(); ++j) {
            const double dy = points[j].y - points[i].y;
            if (std::abs(dy) < 1e-6) continue;
            const double c = (points[j].x - points[i].x) / dy;
            const double f = points[i].x - c * points[i].y;
            const bool encloses = std::none_of(points.begin(), points.end(), [&](const cv::Point2d& p) {
                return outside * (p.x - (c * p.y + f)) > kLineTolerance;
            });
            if (encloses) lines.push_back({c * top + f, c * bottom + f});
        }
    }
    return lines;
}

int rectify(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners, Axis axis) {
    const char* name = axis == Axis::Horizontal ? "rectifyHorizontally" : "rectifyVertically";
    if (homographies.empty() || corners.size() != 4) {
        LOGE("Invalid input parameters");
        return -1;
    }
    if (homographies.size() < 2) return 0;
    try {
        // The left border takes corners 0 and 3 (top-left, bottom-left), the right border 1 and 2;
        // transposed, the top border takes corners 0 and 1, the bottom border 3 and 2.
        const int left_corners[2] = {0, axis == Axis::Horizontal ? 3 : 1};
        const int right_corners[2] = {axis == Axis::Horizontal ? 1 : 3, 2};
        std::vector<cv::Point2d> left;
        std::vector<cv::Point2d> right;
        for (const cv::Mat& H : homographies) {
            if (H.empty()) continue;
            const cv::Matx33d h = toMatx33d(H);
            std::vector<cv::Point2f> mapped(4);
            bool degenerate = false;
            for (size_t k = 0; k < 4; ++k) degenerate = degenerate || !mapCorner(h, corners[k], mapped[k]);
            if (degenerate || collapsed(mapped)) continue;
            for (int k : left_corners) left.push_back(oriented(mapped[k], axis));
            for (int k : right_corners) right.push_back(oriented(mapped[k], axis));
        }
        if (left.size() < 2 || right.size() < 2) return -1;
        const auto by_x = [](const cv::Point2d& a, const cv::Point2d& b) { return a.x < b.x; };
        std::stable_sort(left.begin(), left.end(), by_x);
        std::stable_sort(right.begin(), right.end(), by_x);

        cv::Rect box;
        if (getBoundingBox(homographies, corners, box) != 0) {
            LOGE("Failed to compute bounding box");
            return -1;
        }
        const double top = axis == Axis::Horizontal ? box.y : box.x;
        const double bottom = axis == Axis::Horizontal ? box.y + box.height : box.x + box.width;

        const std::vector<BorderLine> left_lines = borderLines(left, -1, top, bottom);
        const std::vector<BorderLine> right_lines = borderLines(right, +1, top, bottom);
        double best_area = std::numeric_limits<float>::max();
        const BorderLine* best_left = nullptr;
        const BorderLine* best_right = nullptr;
        for (const BorderLine& l : left_lines) {
            for (const BorderLine& r : right_lines) {
                if (!(l.top < r.top && l.bottom < r.bottom)) continue;
                // The trapezoid between the two lines, from top to bottom.
                const double area = ((r.top - l.top) + (r.bottom - l.bottom)) / 2 * (bottom - top);
                if (area > 0 && area < best_area) {
                    best_area = area;
                    best_left = &l;
                    best_right = &r;
                }
            }
        }
        if (best_left == nullptr || best_area > static_cast<double>(box.width) * box.height) return -1;

        const double mid_left = (best_left->top + best_left->bottom) / 2;
        const double mid_right = (best_right->top + best_right->bottom) / 2;
        const auto point = [axis](double along, double across) {
            return axis == Axis::Horizontal ? cv::Point2f(static_cast<float>(along), static_cast<float>(across))
                                            : cv::Point2f(static_cast<float>(across), static_cast<float>(along));
        };
        const cv::Point2f from[4] = {point(best_left->top, top), point(best_right->top, top),
                                     point(best_right->bottom, bottom), point(best_left->bottom, bottom)};
        const cv::Point2f to[4] = {point(mid_left, top), point(mid_right, top), point(mid_right, bottom),
                                   point(mid_left, bottom)};
        const cv::Matx33d correction = toMatx33d(cv::getPerspectiveTransform(from, to));
        std::vector<cv::Mat> corrected = homographies;
        leftMultiply(correction, corrected);
        homographies = std::move(corrected);
        return 0;
    } catch (const std::exception& e) {
        LOGE("Error in %s: %s", name, e.what());
        return -1;
    }
}

}  // namespace

int rectifyHorizontally(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners) {
    return rectify(homographies, corners, Axis::Horizontal);
}

int rectifyVertically(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners) {
    return rectify(homographies, corners, Axis::Vertical);
}

}  // namespace stitchsdk
