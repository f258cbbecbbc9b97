/*
 * Takes the bounding box of the four corners and refits each projective matrix over it in place;
 * skipped matrices keep their position, so the list still matches the keyframe paths.
 */
#include "stitch/stitch_utils/affine_links.h"

#include <algorithm>

#include "pano/nearest_affine.h"
#include "stitch/stitch_utils/corner_mapping.h"

namespace stitchsdk {

void reduceToAffineLinks(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners) {
    if (corners.size() != 4) return;
    float x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (const cv::Point2f& p : corners) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    for (cv::Mat& H : homographies) {
        if (H.empty() || H.rows != 3 || H.cols != 3 || H.channels() != 1) continue;
        const cv::Matx33d h = toMatx33d(H);
        if (h(2, 0) == 0 && h(2, 1) == 0 && h(2, 2) == 1) continue;  // affine already: kept exactly
        cv::Matx33d affine;
        if (!pano::nearestAffine(h, x0, y0, x1, y1, affine)) continue;
        // Writes into the element's existing buffer, so any other cv::Mat header sharing it
        // changes too.
        cv::Mat(affine).convertTo(H, H.type());
    }
}

}  // namespace stitchsdk
