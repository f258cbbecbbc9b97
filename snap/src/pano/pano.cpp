#include "pano/pano.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "core/log_info.h"
#include "pano/rectify.h"
#include "snap/result_sign.h"

namespace SNP {
namespace {

// A view that sends a corner beyond this is no view of the panorama.
constexpr float kMaxCorner = 1e7f;
constexpr int64_t kMaxBoxArea = 36864000;       // bounding box before rendering, pixels
constexpr int kMaxSide = 20000;                 // rendered panorama side
constexpr int64_t kMaxRenderedArea = 16000001;  // rendered panorama, pixels (exclusive)
constexpr float kReturnedSide = 2000.f;         // the returned panorama is shrunk to this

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
    if (!m_frames.empty()) largeHomo = m_frames.back()->getHomo() * largeHomo;
    m_frames.push_back(
        std::make_unique<PanoFrame>(image, largeHomo, relativeHomo, mask, frameIndex, std::move(points), frameUUID));
    const int result = render();
    if (result != RESULT_OK) backOne();
    return result;
}

bool Pano::backOne() {
    if (m_frames.empty()) return false;
    m_frames.pop_back();
    return true;
}

std::vector<PanoFrame*> Pano::getFrames() const {
    std::vector<PanoFrame*> frames;
    frames.reserve(m_frames.size());
    for (const auto& f : m_frames) frames.push_back(f.get());
    return frames;
}

void Pano::bestPOV() {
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
            frame->calBoxPoints(inverse * frame->getHomo(), m_frame_corners);
            bounded = bounded && boundedCorners(m_frame_corners);
            m_all_corners.insert(m_all_corners.end(), m_frame_corners.begin(), m_frame_corners.end());
        }
        if (!bounded) continue;
        const cv::Rect r = cv::boundingRect(m_all_corners);
        const int64_t area = int64_t(r.width) * r.height;
        if (area > 0 && area < minArea) {
            minArea = area;
            m_pano_rect = r;
            m_best_index = static_cast<int>(i);
            m_best_frame_index = m_frames[i]->getFrameIndex();
        }
    }
    if (!m_frames.empty()) cv::invert(m_frames[m_best_index]->getHomo(), m_pov_homo, cv::DECOMP_LU);
}

int Pano::render() {
    if (m_frames.empty()) {
        m_panorama = cv::Mat();
        return RESULT_OK;
    }
    bestPOV();
    const int x = m_pano_rect.x, y = m_pano_rect.y, W = m_pano_rect.width, H = m_pano_rect.height;
    const cv::Mat& first = m_frames[0]->getImage();
    const int w0 = first.cols, h0 = first.rows;
    const int64_t n = static_cast<int64_t>(m_frames.size());
    const int64_t pictureArea = int64_t(w0) * h0 * n;
    const int64_t boxArea = int64_t(W) * H;

    if (pictureArea <= 0) return RESULT_EMPTY_FRAMES;
    if (boxArea < 1 || boxArea >= kMaxBoxArea) {
        logLine("large num_f:", n, " img w/h", w0, "/", h0, " pano_w/h:", W, "/", H);
        return RESULT_PANORAMA_TOO_LARGE;
    }
    if (boxArea >= 4 * pictureArea) {
        logLine("whole num_f:", n, " img w/h", w0, "/", h0, " pano_w/h:", W, "/", H);
        return RESULT_PANORAMA_TOO_LARGE;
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

    for (size_t i = 0; i < m_frames.size(); ++i) {
        PanoFrame& frame = *m_frames[i];
        const cv::Mat m = shift * (m_pov_homo * out[i]);
        cv::warpPerspective(frame.getImage(), m_panorama, m, m_panorama.size(), cv::INTER_LINEAR,
                            cv::BORDER_TRANSPARENT);
        frame.calBoxIntPoints(m, m_box_i);
        const bool newest = i + 1 == m_frames.size();
        cv::polylines(m_panorama, m_box_i, true, newest ? cv::Scalar(0, 255, 0) : cv::Scalar(222, 222, 222), 1,
                      cv::LINE_AA, 0);
    }

    if (std::max(W, H) > kMaxSide || boxArea >= kMaxRenderedArea) return RESULT_PANORAMA_OVERSIZE;
    const float s = std::min(kReturnedSide / W, kReturnedSide / H);
    if (s < 1.0) cv::resize(m_panorama, m_panorama, cv::Size(), s, s, cv::INTER_LINEAR_EXACT);
    return RESULT_OK;
}

}  // namespace SNP
