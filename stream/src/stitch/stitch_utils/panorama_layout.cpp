/*
 * Measures and moves a finished layout by mapping keyframe corners and taking their bounding
 * rectangle. Both updates find one common matrix and apply it through leftMultiply, so the
 * keyframes keep their positions relative to each other. updateByPOV picks that matrix among the
 * inverses of the placements, updateROI builds it from the box that getBoundingBox returns.
 * Arithmetic on matrices is done in double precision and converted back to each matrix's own type.
 */
#include "stitch/stitch_utils/panorama_layout.h"

#include <algorithm>
#include <exception>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "stitch/stitch_utils/corner_mapping.h"
#include "stream_log.h"

namespace stitchsdk {
namespace {

// Appends the corners mapped through H to `points`, dropping degenerate ones.
void appendMappedCorners(const cv::Matx33d& H, const std::vector<cv::Point2f>& corners,
                         std::vector<cv::Point2f>& points) {
    // A matrix can add fewer than four points, so the position of a point in the list does not
    // tell its corner or keyframe.
    for (const cv::Point2f& corner : corners) {
        cv::Point2f mapped;
        if (mapCorner(H, corner, mapped)) {
            points.push_back(mapped);
        } else {
            LOGE("Degenerate point encountered, skipping");
        }
    }
}

// Checks the counts only. Single matrices may still be empty, and the callers skip those
// themselves.
bool validInput(const std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners) {
    if (!homographies.empty() && corners.size() == 4) return true;
    LOGE("Invalid input: %zu homographies, %zu corners", homographies.size(), corners.size());
    return false;
}

}  // namespace

int getBoundingBox(const std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners, cv::Rect& box) {
    if (!validInput(homographies, corners)) return -1;
    std::vector<cv::Point2f> points;
    for (const cv::Mat& H : homographies) {
        if (H.empty()) {
            LOGE("Skipping empty homography");
            continue;
        }
        appendMappedCorners(toMatx33d(H), corners, points);
    }
    if (points.empty()) {
        LOGE("No valid transformed corners found");
        return -1;
    }
    // The rectangle includes the last pixel: points from (0, 0) to (100, 50) give 101 x 51. The
    // output is written only here, so a failure leaves the caller's box as it was.
    box = cv::boundingRect(points);
    return 0;
}

int updateByPOV(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners, float& score) {
    if (!validInput(homographies, corners)) return -1;
    std::vector<cv::Matx33d> placements;
    for (const cv::Mat& H : homographies) {
        if (!H.empty()) placements.push_back(toMatx33d(H));
    }
    // The identity stays in place when no keyframe qualifies, so the multiplication at the end
    // changes nothing.
    cv::Matx33d best = cv::Matx33d::eye();
    score = std::numeric_limits<float>::max();
    for (const cv::Mat& H : homographies) {
        // Inverted in double precision: with float rounding, an equally compact later keyframe could win
        // the tie by a pixel of the bounding rectangle's floor.
        cv::Mat inverse;
        try {
            cv::Mat h;
            H.convertTo(h, CV_64F);
            cv::invert(h, inverse, cv::DECOMP_SVD);
        } catch (const std::exception& e) {
            LOGE("Matrix inversion failed: %s", e.what());
            continue;
        }
        // SVD gives a singular matrix a pseudo-inverse instead of failing, and its near-zero
        // determinant is caught here. Mirrored placements (negative determinant) drop out too, as
        // do very large ones: a determinant of 2e6 inverts to 5e-7.
        if (cv::determinant(inverse) < 1e-6) {
            LOGE("Determinant too small, skipping");
            continue;
        }
        const cv::Matx33d A = toMatx33d(inverse);
        std::vector<cv::Point2f> points;
        // Keyframe i itself lands on the identity here, up to rounding, and the others are seen
        // from it.
        for (const cv::Matx33d& placement : placements) appendMappedCorners(A * placement, corners, points);
        if (points.empty()) continue;
        const cv::Rect box = cv::boundingRect(points);
        // Multiplied as floats because the product can exceed an int: 100000 x 100000 is 1e10.
        const float area = static_cast<float>(box.width) * static_cast<float>(box.height);
        // The strict comparison keeps the earliest keyframe on a tie: areas 900, 600, 600 choose
        // the second.
        if (area > 0 && area < score) {
            score = area;
            best = A;
        }
    }
    leftMultiply(best, homographies);
    return 0;
}

int updateROI(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners, size_t max_size) {
    if (homographies.empty() || corners.size() != 4 || max_size == 0) {
        LOGE("Invalid input: homographies=%zu, corners=%zu, max_size=%zu", homographies.size(), corners.size(),
             max_size);
        return -1;
    }
    cv::Rect box;
    if (getBoundingBox(homographies, corners, box) != 0) {
        LOGE("Failed to compute bounding box");
        return -1;
    }
    if (box.width < 1e-6 || box.height < 1e-6) {
        LOGE("Degenerate bounding box: %.1fx%.1f", static_cast<double>(box.width), static_cast<double>(box.height));
        return -1;
    }
    const float s = static_cast<float>(max_size) / static_cast<float>(std::max(box.width, box.height));
    if (s >= 1.f) {
        LOGI("No scaling needed (s=%.2f)", static_cast<double>(s));
        return 0;
    }
    const double scale = s;
    // Moves and scales in one step. A 4000 x 1000 box at (-300, 40) with a maximum of 2000 gives a
    // scale of 0.5 and offsets 150 and -20, so x = -300 goes to 0 and x = 3700 to 2000.
    const cv::Matx33d S(scale, 0, -scale * box.x, 0, scale, -scale * box.y, 0, 0, 1);
    for (const cv::Mat& H : homographies) {
        if (H.empty()) LOGE("Skipping empty homography");
    }
    leftMultiply(S, homographies);
    if (getBoundingBox(homographies, corners, box) != 0) {
        LOGE("Failed to compute new bounding box after scaling");
        return -1;
    }
    LOGI("Scaled ROI: %dx%d @ (%d,%d)", box.width, box.height, box.x, box.y);
    return 0;
}

// T stands on the left, so it acts on panorama coordinates after each keyframe has been placed,
// not on image pixels.
void leftMultiply(const cv::Matx33d& T, std::vector<cv::Mat>& homographies) {
    for (cv::Mat& H : homographies) {
        if (H.empty()) continue;
        // A fresh matrix: H may share its elements with a matrix outside the list.
        cv::Mat product;
        cv::Mat(T * toMatx33d(H)).convertTo(product, H.type());
        H = product;
    }
}

}  // namespace stitchsdk
