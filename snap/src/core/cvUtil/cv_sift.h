// Feature projection: the homography between two grey images from SIFT features, brute-force
// matching with a ratio test and RANSAC, with the inlier point correspondences.
#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

namespace SNP::vis {

// What project() found. `homography` (3 x 3, 32-bit float) maps source to destination pixels and is
// empty when no homography could be estimated; `mask` flags the inliers among the ratio-tested
// matches (8-bit, one row per match); `points` holds 4 integers per inlier, in match order: source x,
// source y, destination x, destination y, truncated toward zero. `src` and `dst` are the positions of
// every ratio-tested match, in match order.
struct Projection {
    cv::Mat homography;
    cv::Mat mask;
    std::vector<int> points;
    std::vector<cv::Point2f> src;
    std::vector<cv::Point2f> dst;
};

// Makes the matches that `h` (3 x 3, source to destination) maps within `threshold` pixels of their
// destination the inliers: `mask` and `points` are replaced, the homography is left as it is.
void selectInliers(Projection& projection, const cv::Mat& h, double threshold);

// The SIFT keypoints and descriptors of one picture. Detection is deterministic, so a picture's
// features can be computed once and matched many times.
struct Features {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
};

// A process-wide singleton: the detector, the matcher and the keypoint lists are made once and
// reused by every call. Not reentrant.
class CvSift {
public:
    static CvSift& getInstance();

    // Projects `src` onto `dst` (8-bit grey images). `useSift` false asks for SURF, which this build
    // of OpenCV lacks: the request is logged and answered with an empty projection.
    Projection project(const cv::Mat& src, const cv::Mat& dst, bool useSift);
    // The same from features detected beforehand (SIFT).
    Projection project(const Features& src, const Features& dst);
    // The SIFT features of an 8-bit grey picture.
    Features detect(const cv::Mat& image);

    // A stopwatch: stores the current tick count / returns the milliseconds since it and restarts.
    void setStartTimer();
    int checkUseTimeMs();

    // How many times project() has matched two pictures (for tests of which path a caller took).
    long getProjectCalls() const { return m_project_calls; }

private:
    CvSift();

    // Ratio test, homography and inlier correspondences between the features of m_src_keypoints
    // and m_dst_keypoints.
    Projection match(const cv::Mat& srcDescriptors, const cv::Mat& dstDescriptors);

    cv::Ptr<cv::BFMatcher> m_matcher;
    cv::Ptr<cv::Feature2D> m_sift;
    cv::Ptr<cv::Feature2D> m_surf;  // stays null: no SURF in this OpenCV
    std::vector<cv::KeyPoint> m_src_keypoints;
    std::vector<cv::KeyPoint> m_dst_keypoints;
    std::vector<cv::DMatch> m_good_matches;
    std::vector<cv::KeyPoint> m_matched_dst_keypoints;
    std::vector<cv::KeyPoint> m_matched_src_keypoints;
    std::vector<cv::Point2f> m_dst_points;
    std::vector<cv::Point2f> m_src_points;
    double m_start_ticks = 0;
    long m_project_calls = 0;
};

}  // namespace SNP::vis
