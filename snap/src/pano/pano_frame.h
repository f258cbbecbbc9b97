// One snapped picture of the panorama: the full-size image, its homography into the first
// picture's pixels, and what its match against the previous snap gave.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace SNP {

class PanoFrame {
public:
    // Keeps deep copies of the image and the three matrices (the homographies as 32-bit float; an
    // empty mask becomes a 1 x 1 zero matrix) and takes the correspondences (4 integers per inlier).
    PanoFrame(const cv::Mat& image, const cv::Mat& homo, const cv::Mat& relativeHomo, const cv::Mat& mask,
              int frameIndex, std::vector<int> points, const std::string& frameUUID);

    const cv::Mat& getImage() const { return m_image; }
    const cv::Mat& getHomo() const { return m_homo; }
    const cv::Mat& getRelativeHomo() const { return m_relative_homo; }
    const cv::Mat& getMask() const { return m_mask; }
    // Null when there are none.
    const int* getPoints() const { return m_points.empty() ? nullptr : m_points.data(); }
    int getPointsLen() const { return static_cast<int>(m_points.size()); }
    int getFrameIndex() const { return m_frame_index; }
    std::string getFrameUUID() const { return m_frame_uuid; }
    // m_homo shares `h`.
    void setHomo(const cv::Mat& h) { m_homo = h; }

    // out <- the picture's corners (0, 0), (w - 1, 0), (w - 1, h - 1), (0, h - 1) mapped by `h`.
    void calBoxPoints(const cv::Mat& h, std::vector<cv::Point2f>& out) const;
    // The same, truncated toward zero.
    void calBoxIntPoints(const cv::Mat& h, std::vector<cv::Point>& out);

private:
    cv::Mat m_image;
    cv::Mat m_homo;
    cv::Mat m_relative_homo;
    cv::Mat m_mask;
    int m_frame_index;
    std::string m_frame_uuid;
    std::vector<int> m_points;
    std::vector<cv::Point2f> m_corners;
    std::vector<cv::Point2f> m_box_f;
};

}  // namespace SNP
