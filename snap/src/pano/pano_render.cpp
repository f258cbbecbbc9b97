// Rendering of the panorama: the canvas limits, rectification, one warp per picture into the part of
// the canvas it covers, outlines, and the final shrink.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "core/log_info.h"
#include "pano/canvas_limits.h"
#include "pano/pano.h"
#include "pano/rectify.h"
#include "snap/result_sign.h"

namespace SNP {
namespace {

constexpr int64_t kMaxBoxArea = 36864000;       // bounding box before rendering, pixels (exclusive)
constexpr int kMaxSide = 20000;                 // rendered panorama side
constexpr int64_t kMaxRenderedArea = 16000001;  // rendered panorama, pixels (exclusive)
constexpr float kReturnedSide = 2000.f;         // the returned panorama is shrunk to this

// The part of a canvas that `image` warped by `m` can reach: the bounding box of its mapped corners
// with a pixel of margin for the warp's fixed-point rounding. The whole canvas when a corner is not
// mapped in front of the camera to a finite place (the outline is then no quadrilateral to bound).
cv::Rect reachedRect(const cv::Matx33d& m, cv::Size image, cv::Size canvas) {
    const cv::Rect whole(cv::Point(), canvas);
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    for (const cv::Vec3d& corner : {cv::Vec3d(0, 0, 1), cv::Vec3d(image.width, 0, 1),
                                    cv::Vec3d(image.width, image.height, 1), cv::Vec3d(0, image.height, 1)}) {
        const cv::Vec3d p = m * corner;
        if (!(p[2] > 0)) return whole;
        const double x = p[0] / p[2], y = p[1] / p[2];
        if (!std::isfinite(x) || !std::isfinite(y)) return whole;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const double left = std::max(std::floor(minX) - 1, 0.0), top = std::max(std::floor(minY) - 1, 0.0);
    const double right = std::min(std::ceil(maxX) + 2, double(canvas.width));
    const double bottom = std::min(std::ceil(maxY) + 2, double(canvas.height));
    if (right <= left || bottom <= top) return {};
    return {int(left), int(top), int(right - left), int(bottom - top)};
}

// Warps `image` by `m` onto `canvas` where the image lands, leaving every other pixel as it was.
void warpInto(const cv::Mat& image, const cv::Mat& m, cv::Mat& canvas) {
    const cv::Rect roi = reachedRect(cv::Matx33d(m), image.size(), canvas.size());
    if (roi.empty()) return;
    const cv::Mat toRoi = (cv::Mat_<double>(3, 3) << 1, 0, -roi.x, 0, 1, -roi.y, 0, 0, 1);
    cv::Mat m64;
    m.convertTo(m64, CV_64F);
    cv::Mat part = canvas(roi);
    cv::warpPerspective(image, part, toRoi * m64, roi.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
}

}  // namespace

CanvasCheck checkCanvas(int w0, int h0, int64_t n, int W, int H) {
    const double pictures = double(w0) * double(h0) * double(n);
    if (!(pictures > 0) || w0 <= 0 || h0 <= 0) return CanvasCheck::NoPictureArea;
    const int64_t box = int64_t(W) * H;
    if (W <= 0 || H <= 0 || box >= kMaxBoxArea) return CanvasCheck::OutOfRange;
    if (double(box) >= 4.0 * pictures) return CanvasCheck::OverFourTimesThePictures;
    return CanvasCheck::Fits;
}

bool isOversize(int W, int H) {
    return std::max(W, H) > kMaxSide || int64_t(W) * H >= kMaxRenderedArea;
}

int Pano::render() {
    m_panorama_homographies.clear();
    if (m_frames.empty()) {
        m_panorama = cv::Mat();
        return RESULT_OK;
    }
    bestPOV();
    const int x = m_pano_rect.x, y = m_pano_rect.y, W = m_pano_rect.width, H = m_pano_rect.height;
    const cv::Mat& first = m_frames[0]->getImage();
    const int w0 = first.cols, h0 = first.rows;
    const int64_t n = static_cast<int64_t>(m_frames.size());
    switch (checkCanvas(w0, h0, n, W, H)) {
        case CanvasCheck::NoPictureArea:
            return RESULT_EMPTY_FRAMES;
        case CanvasCheck::OutOfRange:
            logLine("large num_f:", n, " img w/h", w0, "/", h0, " pano_w/h:", W, "/", H);
            return RESULT_PANORAMA_TOO_LARGE;
        case CanvasCheck::OverFourTimesThePictures:
            logLine("whole num_f:", n, " img w/h", w0, "/", h0, " pano_w/h:", W, "/", H);
            return RESULT_PANORAMA_TOO_LARGE;
        case CanvasCheck::Fits:
            break;
    }

    const cv::Mat shift = (cv::Mat_<float>(3, 3) << 1, 0, -x, 0, 1, -y, 0, 0, 1);
    m_panorama = cv::Mat::zeros(H, W, CV_8UC3);
    std::vector<cv::Mat> hs;
    hs.reserve(m_frames.size());
    for (const auto& frame : m_frames) hs.push_back(frame->getHomo());
    const std::vector<cv::Point2f> corners = {{0, 0}, {float(w0), 0}, {float(w0), float(h0)}, {0, float(h0)}};
    std::vector<cv::Mat> out;
    rectifyHomographies(hs, corners, out);
    updateROI(out, corners, kMaxSide);
    for (size_t i = 0; i < m_frames.size(); ++i) m_frames[i]->setHomo(out[i]);

    const cv::Mat& bestImage = m_frames[size_t(m_best_index)]->getImage();
    std::vector<cv::Matx33d> homographies;
    for (size_t i = 0; i < m_frames.size(); ++i) {
        PanoFrame& frame = *m_frames[i];
        const cv::Mat m = shift * (m_pov_homo * out[i]);
        if (int(i) != m_best_index && isStrangPolygon(m, frame.getImage(), bestImage)) {
            m_panorama = cv::Mat();
            return RESULT_STRANGE_POLYGON;
        }
        warpInto(frame.getImage(), m, m_panorama);
        frame.calBoxIntPoints(m, m_box_i);
        const bool newest = i + 1 == m_frames.size();
        cv::polylines(m_panorama, m_box_i, true, newest ? cv::Scalar(0, 255, 0) : cv::Scalar(222, 222, 222), 1,
                      cv::LINE_AA, 0);
        homographies.emplace_back(m);
    }

    if (isOversize(W, H)) return RESULT_PANORAMA_OVERSIZE;
    const float s = std::min(kReturnedSide / W, kReturnedSide / H);
    if (s < 1.0) {
        cv::resize(m_panorama, m_panorama, cv::Size(), s, s, cv::INTER_LINEAR_EXACT);
        // The resize samples source point (x + 0.5) / s - 0.5 for target pixel x.
        const double half = 0.5 * s - 0.5;
        const cv::Matx33d shrink(s, 0, half, 0, s, half, 0, 0, 1);
        for (cv::Matx33d& h : homographies) h = shrink * h;
    }
    m_panorama_homographies = std::move(homographies);
    return RESULT_OK;
}

}  // namespace SNP
