#include "stitch/stitch_utils/panorama_painting.h"

#include <array>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pano/invariant.h"
#include "stitch/stitch_utils/corner_mapping.h"
#include "stitch/stitch_utils/panorama_layout.h"
#include "stream_log.h"

namespace stitchsdk {
namespace {

// The canvas rectangle that warping a `size` image by M can write. Bilinear sampling with a transparent
// border writes a destination pixel only when its source point lies within one pixel of the image, so
// the image grown by one pixel on each side, mapped, bounds every written pixel; one more pixel covers
// rounding. When that outline crosses the horizon of M it bounds nothing: the whole canvas is returned.
cv::Rect reachableRect(const cv::Matx33d& M, cv::Size size, cv::Size canvas) {
    const cv::Rect whole(cv::Point(0, 0), canvas);
    const std::array<cv::Point2d, 4> outline = {cv::Point2d(-1, -1), cv::Point2d(size.width + 1, -1),
                                                cv::Point2d(size.width + 1, size.height + 1),
                                                cv::Point2d(-1, size.height + 1)};
    double min_x = HUGE_VAL, min_y = HUGE_VAL, max_x = -HUGE_VAL, max_y = -HUGE_VAL;
    int sign = 0;
    for (const cv::Point2d& p : outline) {
        const cv::Vec3d v = M * cv::Vec3d(p.x, p.y, 1.0);
        const int w_sign = v[2] >= kMinCornerW ? 1 : (v[2] <= -kMinCornerW ? -1 : 0);
        if (w_sign == 0 || (sign != 0 && w_sign != sign)) return whole;
        sign = w_sign;
        const double x = v[0] / v[2];
        const double y = v[1] / v[2];
        if (!(std::abs(x) <= kMaxLayoutCoordinate && std::abs(y) <= kMaxLayoutCoordinate)) return whole;
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
        max_x = std::max(max_x, x);
        max_y = std::max(max_y, y);
    }
    const cv::Point top_left(static_cast<int>(std::floor(min_x)) - 1, static_cast<int>(std::floor(min_y)) - 1);
    const cv::Point bottom_right(static_cast<int>(std::ceil(max_x)) + 2, static_cast<int>(std::ceil(max_y)) + 2);
    return cv::Rect(top_left, bottom_right) & whole;
}

// Warps `image` by M (image pixels -> canvas pixels) into the canvas rectangle it can reach.
void paint(const cv::Mat& image, const cv::Matx33d& M, cv::Mat& canvas) {
    const cv::Rect roi = reachableRect(M, image.size(), canvas.size());
    if (roi.empty()) return;
    cv::Mat target = canvas(roi);
    const cv::Matx33d shifted = translation(-roi.x, -roi.y) * M;
    cv::warpPerspective(image, target, cv::Mat(shifted), roi.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
}

}  // namespace

int generatePanorama(const std::vector<cv::Mat>& homographies, const std::vector<std::string>& image_paths,
                     cv::Mat& pano, size_t max_side) {
    PANO_ASSERT(!homographies.empty() && homographies.size() == image_paths.size());
    const cv::Mat first = cv::imread(image_paths.front(), cv::IMREAD_COLOR);
    if (first.empty()) {
        LOGE("Error: cannot read the first keyframe %s", image_paths.front().c_str());
        return -1;
    }
    cv::Rect box;
    const std::vector<cv::Point2f> corners =
        imageCorners(static_cast<float>(first.cols), static_cast<float>(first.rows));
    if (getBoundingBox(homographies, corners, box) != 0) return -1;
    if (static_cast<size_t>(box.width) > max_side || static_cast<size_t>(box.height) > max_side) {
        LOGE("Error: panorama canvas of %dx%d exceeds %zu pixels a side", box.width, box.height, max_side);
        return -1;
    }
    const cv::Matx33d offset = translation(-box.x, -box.y);
    cv::Mat canvas = cv::Mat::zeros(box.height, box.width, first.type());
    for (size_t i = 0; i < homographies.size(); ++i) {
        if (homographies[i].empty()) continue;
        const cv::Mat image = i == 0 ? first : cv::imread(image_paths[i], cv::IMREAD_COLOR);
        if (image.empty()) {
            LOGW("Warning: cannot read keyframe %s, its part of the panorama stays black", image_paths[i].c_str());
            continue;
        }
        paint(image, offset * toMatx33d(homographies[i]), canvas);
    }
    pano = canvas;
    return 0;
}

}  // namespace stitchsdk
