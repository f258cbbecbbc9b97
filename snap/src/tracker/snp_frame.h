// One camera picture as the snap tracker sees it: a working copy of at most 180 columns, its grey
// image, up to 350 corners, and the homography that places it relative to the tracker's reference
// frame (the last snap).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/cvUtil/cv_sift.h"

namespace SNP {

// Pictures are tracked and registered at this width (working pixels); wider ones are scaled down.
constexpr double kWorkingColumns = 180.0;

class SnpFrame {
public:
    // `image` is 8-bit BGR. The frame keeps a reference to its pixels as the full-size picture
    // (getLargeImage), so the caller must not write into them afterwards.
    SnpFrame(const cv::Mat& image, int frameIndex, const std::string& frameUUID);

    // Aligns this frame to `other` (an earlier frame): by optical flow of this frame's corners, or,
    // when that homography is not plausible and `strictOnly` is false, by SIFT matching. On success
    // this frame's homography becomes the one from the reference into this frame and true is
    // returned; otherwise the homography is unchanged. A working image of another size, fewer than
    // four tracked corners or a failed estimation is a failure, never an exception.
    bool map(const SnpFrame& other, bool strictOnly);

    // Is `h` a plausible frame-to-frame homography? Diagonal within [0.85, 1.15] and
    // |h(0, 1)| <= 0.15 when strict, [0.7, 1.3] and 0.3 otherwise; false unless 3 x 3.
    static bool isFeasible(const cv::Mat& h, bool strict);

    // Length of the translation part of the homography.
    float offset() const;

    const cv::Mat& getImage() const { return m_image; }
    const cv::Mat& getLargeImage() const { return m_large_image; }
    const cv::Mat& getGrayImage() const { return m_gray_image; }
    const std::vector<cv::Point2f>& getPoints() const { return m_points; }
    const cv::Mat& getHomo() const { return m_homo; }
    // The SIFT features of the grey image, detected at the first request; copies of the frame share them.
    const vis::Features& getSiftFeatures() const;
    int getFrameIndex() const { return m_frame_index; }
    std::string getFrameUUID() const { return m_frame_uuid; }
    // m_homo <- a 32-bit float copy of `h`.
    void setHomo(const cv::Mat& h);

private:
    cv::Mat m_image;
    cv::Mat m_large_image;
    int m_frame_index;
    std::string m_frame_uuid;
    cv::Mat m_gray_image;
    std::vector<cv::Point2f> m_points;
    cv::Mat m_homo;
    std::vector<uchar> m_status;
    std::vector<float> m_error;
    std::vector<cv::Point2f> m_next_points;
    std::vector<cv::Point2f> m_ref_points;
    std::vector<cv::Point2f> m_own_points;
    mutable std::shared_ptr<const vis::Features> m_sift_features;
};

}  // namespace SNP
