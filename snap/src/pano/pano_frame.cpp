/*
 * Holds one picture with its own copies of the matrices, and projects its outline through a given
 * homography for the view search and the drawing.
 */
#include "pano/pano_frame.h"

#include <utility>

#include <opencv2/core.hpp>

#include "core/cvUtil/cv_util.h"

namespace SNP {
namespace {

// convertTo fills a new matrix even when the type already matches, so later writes to `m` don't
// reach the frame.
cv::Mat floatCopy(const cv::Mat& m) {
    cv::Mat copy;
    m.convertTo(copy, CV_32F);
    return copy;
}

}  // namespace

PanoFrame::PanoFrame(const cv::Mat& image, const cv::Mat& homo, const cv::Mat& relativeHomo, const cv::Mat& mask,
                     int frameIndex, std::vector<int> points, const std::string& frameUUID)
    : m_image(image.clone()),
      m_homo(floatCopy(homo)),
      m_relative_homo(floatCopy(relativeHomo)),
      m_mask(mask.empty() ? cv::Mat::zeros(1, 1, CV_8U) : mask.clone()),
      m_frame_index(frameIndex),
      m_frame_uuid(frameUUID),
      m_points(std::move(points)) {
    const float w = static_cast<float>(image.cols), h = static_cast<float>(image.rows);
    // Centres of the outermost pixels: a 640 x 480 picture has (639, 479) as its third corner.
    m_corners = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
}

void PanoFrame::calBoxPoints(const cv::Mat& h, std::vector<cv::Point2f>& out) const {
    cv::perspectiveTransform(m_corners, out, h);
}

void PanoFrame::calBoxIntPoints(const cv::Mat& h, std::vector<cv::Point>& out) {
    calBoxPoints(h, m_box_f);
    vis::CvUtil::convertPoint2fToPoint2i(m_box_f, out);
}

}  // namespace SNP
