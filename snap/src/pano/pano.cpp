/*
 * Keeps the picture list and finds the view it is drawn from. add chains a new homography onto the
 * newest frame's stored one, appends the frame and calls render, which starts from bestPOV and
 * reads the index, rectangle and inverse homography that it leaves in members. A failed render
 * undoes the append, and bestPOV then runs again because those members still describe the longer
 * list.
 */
#include "pano/pano.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "pano/canvas_limits.h"
#include "snap/result_sign.h"

namespace SNP {
namespace {

// NaN fails both comparisons, so a non-finite corner counts as out of bounds.
bool boundedCorners(const std::vector<cv::Point2f>& corners) {
    return std::all_of(corners.begin(), corners.end(),
                       [](const cv::Point2f& p) { return std::abs(p.x) <= kMaxCorner && std::abs(p.y) <= kMaxCorner; });
}

}  // namespace

Pano::Pano(const cv::Mat& image, int frameIndex, const std::string& frameUUID) {
    cv::Mat identity = cv::Mat::eye(3, 3, CV_32F);
    m_first_add_result =
        add(image, identity, cv::Mat::eye(3, 3, CV_32F), cv::Mat::zeros(1, 1, CV_8U), frameIndex, {}, frameUUID);
}

int Pano::add(const cv::Mat& image, cv::Mat& largeHomo, const cv::Mat& relativeHomo, const cv::Mat& mask,
              int frameIndex, std::vector<int> points, const std::string& frameUUID) {
    // Uses the newest homography as earlier renders left it, possibly rectified, so the new
    // picture lands in the same plane as the others. The product needs equal matrix types, here
    // 32-bit float.
    if (!m_frames.empty()) largeHomo = m_frames.back()->getHomo() * largeHomo;
    m_frames.push_back(
        std::make_unique<PanoFrame>(image, largeHomo, relativeHomo, mask, frameIndex, std::move(points), frameUUID));
    int result;
    try {
        result = render();
    } catch (...) {
        // A render that throws (a canvas it cannot allocate) adds nothing either: the tracker counts
        // its snapped pictures on the frame list staying as it was.
        m_frames.pop_back();
        bestPOV();
        throw;
    }
    if (result != RESULT_OK) {
        // The best view must be one of the pictures that stay.
        backOne();
        bestPOV();
    }
    return result;
}

bool Pano::backOne() {
    if (m_frames.empty()) return false;
    m_frames.pop_back();
    return true;
}

// The pointers are borrowed and dangle once their frame is removed.
std::vector<PanoFrame*> Pano::getFrames() const {
    std::vector<PanoFrame*> frames;
    frames.reserve(m_frames.size());
    for (const auto& f : m_frames) frames.push_back(f.get());
    return frames;
}

void Pano::bestPOV() {
    // Also a cap: a box of 1e9 pixels or more is not chosen.
    int64_t minArea = 1000000000;
    m_best_index = 0;
    m_best_frame_index = m_frames.empty() ? 0 : m_frames[0]->getFrameIndex();
    m_pano_rect = cv::Rect();
    for (size_t i = 0; i < m_frames.size(); ++i) {
        cv::Mat inverse;
        if (cv::invert(m_frames[i]->getHomo(), inverse, cv::DECOMP_LU) == 0) continue;
        m_all_corners.clear();
        bool bounded = true;
        for (const auto& frame : m_frames) {
            // Maps `frame` into candidate i's plane; for the candidate itself the product is the
            // identity, up to rounding.
            frame->calBoxPoints(inverse * frame->getHomo(), m_frame_corners);
            bounded = bounded && boundedCorners(m_frame_corners);
            m_all_corners.insert(m_all_corners.end(), m_frame_corners.begin(), m_frame_corners.end());
        }
        if (!bounded) continue;
        const cv::Rect r = cv::boundingRect(m_all_corners);
        // 64-bit, since sides near 2e7 would overflow an int product.
        const int64_t area = int64_t(r.width) * r.height;
        if (area > 0 && area < minArea) {
            minArea = area;
            m_pano_rect = r;
            m_best_index = static_cast<int>(i);
            m_best_frame_index = m_frames[i]->getFrameIndex();
        }
    }
    // Index 0 stands when no candidate won; cv::invert writes zeros for a singular matrix.
    if (!m_frames.empty()) cv::invert(m_frames[m_best_index]->getHomo(), m_pov_homo, cv::DECOMP_LU);
}

}  // namespace SNP
