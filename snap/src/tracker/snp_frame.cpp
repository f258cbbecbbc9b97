/*
 * Prepares a camera picture for tracking and chains its homography to an earlier frame's. The
 * constructor makes the small picture, grey image and corners that map() feeds to optical flow,
 * with SIFT matching as the fallback. Each homography leads from the reference into its own frame,
 * so map() multiplies the step from the other frame onto that frame's homography. m_homo stays
 * 32-bit float, which offset() relies on.
 */
#include "tracker/snp_frame.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>


namespace SNP {

SnpFrame::SnpFrame(const cv::Mat& image, int frameIndex, const std::string& frameUUID)
    : m_large_image(image), m_frame_index(frameIndex), m_frame_uuid(frameUUID) {
    if (image.cols > kWorkingColumns) {
        // A picture 720 wide gets 0.25 and becomes 180 wide; the same factor on both axes keeps
        // its proportions.
        const float scale = static_cast<float>(kWorkingColumns / image.cols);
        cv::resize(image, m_image, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
    } else {
        // Cloned so that the working picture does not share pixels with the caller's image.
        m_image = image.clone();
    }
    cv::cvtColor(m_image, m_gray_image, cv::COLOR_BGR2GRAY);
    cv::goodFeaturesToTrack(m_gray_image, m_points, 350, 0.05, 3.0, cv::noArray(), 3, false, 0.04);
    m_homo = cv::Mat::eye(3, 3, CV_32F);
}

bool SnpFrame::map(const SnpFrame& other, bool strictOnly) {
    // Needs more than a quarter of the other frame's corners: 88 against 350. It also guarantees
    // at least one point for the flow.
    if (!(m_points.size() > other.m_points.size() / 4)) return false;
    // Optical flow needs two images of one size: a preview whose size changed cannot be tracked.
    if (m_gray_image.size() != other.m_gray_image.size()) return false;

    m_status.clear();
    m_error.clear();
    m_next_points.clear();
    cv::calcOpticalFlowPyrLK(m_gray_image, other.m_gray_image, m_points, m_next_points, m_status, m_error,
                             cv::Size(10, 10), 3,
                             cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01), 0, 1e-4);
    m_ref_points.clear();
    m_own_points.clear();
    for (size_t i = 0; i < m_status.size(); ++i) {
        if (m_status[i] == 0) continue;
        m_ref_points.push_back(m_next_points[i]);
        m_own_points.push_back(m_points[i]);
    }
    // A homography needs four correspondences (findHomography throws below that).
    if (m_ref_points.size() < 4) return false;

    cv::Mat h;
    try {
        // Points go from the other frame to this one, against the direction of the flow, so the
        // result can be multiplied onto other.m_homo.
        const cv::Mat estimated =
            cv::findHomography(m_ref_points, m_own_points, cv::LMEDS, 3.0, cv::noArray(), 2000, 0.9999);
        if (!estimated.empty()) estimated.convertTo(h, CV_32F);
    } catch (const cv::Exception&) {
        return false;
    }
    // An empty estimate leaves h empty, which isFeasible rejects.
    if (isFeasible(h, true)) {
        m_homo = h * other.m_homo;
        return true;
    }
    if (strictOnly) return false;

    const vis::Projection projection = vis::CvSift::getInstance().project(other.getSiftFeatures(), getSiftFeatures());
    if (!isFeasible(projection.homography, false)) return false;
    m_homo = projection.homography * other.m_homo;
    return true;
}

bool SnpFrame::isFeasible(const cv::Mat& h, bool strict) {
    if (h.rows != 3 || h.cols != 3) return false;
    cv::Mat f;
    h.convertTo(f, CV_32F);
    const float a = f.at<float>(0, 0), d = f.at<float>(1, 1), b = f.at<float>(0, 1);
    const float lo = std::min(a, d), hi = std::max(a, d);
    const float minDiagonal = strict ? 0.85f : 0.7f;
    const float maxDiagonal = strict ? 1.15f : 1.3f;
    const float maxShear = strict ? 0.15f : 0.3f;
    // Only the diagonal and h(0, 1) are judged, so a large shift passes. Diagonal 0.8 and 1.1 with
    // shear 0.2 fails strictly but passes otherwise.
    return a >= 0 && d >= 0 && lo >= minDiagonal && hi <= maxDiagonal && std::abs(b) <= maxShear;
}

const vis::Features& SnpFrame::getSiftFeatures() const {
    // Copies share the features only if they were detected before copying; otherwise each copy
    // detects its own.
    if (!m_sift_features)
        m_sift_features = std::make_shared<const vis::Features>(vis::CvSift::getInstance().detect(m_gray_image));
    return *m_sift_features;
}

float SnpFrame::offset() const {
    const double tx = m_homo.at<float>(0, 2), ty = m_homo.at<float>(1, 2);
    return static_cast<float>(std::sqrt(tx * tx + ty * ty));
}

void SnpFrame::setHomo(const cv::Mat& h) {
    // Into a fresh matrix: m_homo may share its pixels with a caller's copy, or be `h` itself.
    cv::Mat copy;
    h.convertTo(copy, CV_32F);
    m_homo = copy;
}

}  // namespace SNP
