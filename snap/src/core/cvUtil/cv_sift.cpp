/*
 * Estimates the homography between two pictures from their keypoints. Both project() forms first
 * fill the source and destination keypoint lists, from fresh detection or from stored features,
 * and then call match(), which looks its matches up in those lists, filters them and fits the
 * homography. The lists are scratch space that the next call overwrites, while the returned
 * Projection holds its own copies. selectInliers() can later judge the same matches against
 * another homography without detecting or matching again.
 */
#include "core/cvUtil/cv_sift.h"

#include <android/log.h>

#include <opencv2/calib3d.hpp>

#include "core/truncate.h"
#include "pano/invariant.h"

namespace SNP::vis {
namespace {

// points <- 4 integers per match the mask flags, in match order.
void inlierPoints(Projection& projection) {
    projection.points.clear();
    for (int i = 0; i < projection.mask.rows; ++i) {
        if (projection.mask.at<uchar>(i) != 1) continue;
        const cv::Point2f& s = projection.src[size_t(i)];
        const cv::Point2f& d = projection.dst[size_t(i)];
        projection.points.insert(projection.points.end(),
                                 {truncToInt(s.x), truncToInt(s.y), truncToInt(d.x), truncToInt(d.y)});
    }
}

}  // namespace

CvSift& CvSift::getInstance() {
    // Never destroyed: a call may still be running on an application thread while the process ends.
    static CvSift* const instance = new CvSift();
    return *instance;
}

CvSift::CvSift()
    : m_matcher(cv::BFMatcher::create(cv::NORM_L2, false)), m_sift(cv::SIFT::create(0, 3, 0.04, 10.0, 1.6)) {}

Projection CvSift::project(const cv::Mat& src, const cv::Mat& dst, bool useSift) {
    m_src_keypoints.clear();
    m_dst_keypoints.clear();
    const cv::Ptr<cv::Feature2D>& detector = useSift ? m_sift : m_surf;
    if (!detector) {
        __android_log_print(ANDROID_LOG_ERROR, "StreamPano", "CvSift::project(): SURF is not available in this build");
        return {};
    }
    cv::Mat srcDescriptors, dstDescriptors;
    detector->detectAndCompute(src, cv::noArray(), m_src_keypoints, srcDescriptors);
    detector->detectAndCompute(dst, cv::noArray(), m_dst_keypoints, dstDescriptors);
    return match(srcDescriptors, dstDescriptors);
}

Projection CvSift::project(const Features& src, const Features& dst) {
    m_src_keypoints = src.keypoints;
    m_dst_keypoints = dst.keypoints;
    return match(src.descriptors, dst.descriptors);
}

Features CvSift::detect(const cv::Mat& image) {
    Features features;
    m_sift->detectAndCompute(image, cv::noArray(), features.keypoints, features.descriptors);
    return features;
}

Projection CvSift::match(const cv::Mat& srcDescriptors, const cv::Mat& dstDescriptors) {
    Projection result;
    ++m_project_calls;
    m_good_matches.clear();
    // A picture without features (a flat one) has nothing to match.
    if (srcDescriptors.empty() || dstDescriptors.empty()) return result;

    std::vector<std::vector<cv::DMatch>> neighbours;
    // The destination descriptors are the query and the source descriptors the training set, so
    // queryIdx indexes destination keypoints and trainIdx source keypoints. Swapping the arguments
    // would mean swapping the look-ups below too.
    m_matcher->knnMatch(dstDescriptors, srcDescriptors, neighbours, 2);
    for (const std::vector<cv::DMatch>& n : neighbours) {
        // A match passes when its best distance is at most three quarters of the second best: 150
        // against 200 passes, 160 does not. A lone neighbour, as when the source has one
        // descriptor, passes untested.
        if (n.size() == 1 || (n.size() == 2 && n[0].distance <= 0.75f * n[1].distance)) m_good_matches.push_back(n[0]);
    }
    // A homography needs at least four point pairs. With fewer, the whole result stays empty, src
    // and dst included.
    if (m_good_matches.size() < 4) return result;

    m_matched_dst_keypoints.clear();
    m_matched_src_keypoints.clear();
    for (const cv::DMatch& m : m_good_matches) {
        m_matched_dst_keypoints.push_back(m_dst_keypoints[m.queryIdx]);
        m_matched_src_keypoints.push_back(m_src_keypoints[m.trainIdx]);
    }
    cv::KeyPoint::convert(m_matched_dst_keypoints, m_dst_points);
    cv::KeyPoint::convert(m_matched_src_keypoints, m_src_points);

    cv::Mat mask;
    const cv::Mat h = cv::findHomography(m_src_points, m_dst_points, cv::RANSAC, 4.0, mask, 500, 0.9999);
    PANO_ASSERT(m_src_points.size() == m_dst_points.size());
    PANO_ASSERT(mask.rows <= static_cast<int>(m_src_points.size()));
    result.src = m_src_points;
    result.dst = m_dst_points;
    result.mask = mask;
    if (mask.rows > 0) PANO_ASSERT(mask.type() == CV_8U);
    inlierPoints(result);
    // The estimate comes in doubles and is stored as floats. If RANSAC finds none, the homography
    // stays empty while src and dst still carry the matches.
    if (!h.empty()) h.convertTo(result.homography, CV_32F);
    return result;
}

void selectInliers(Projection& projection, const cv::Mat& h, double threshold) {
    const cv::Matx33d m = h;
    cv::Mat mask(static_cast<int>(projection.src.size()), 1, CV_8U);
    for (int i = 0; i < mask.rows; ++i) {
        const cv::Point2f& s = projection.src[size_t(i)];
        const cv::Vec3d p = m * cv::Vec3d(s.x, s.y, 1);
        const cv::Point2d mapped(p[0] / p[2], p[1] / p[2]);
        // The sign test comes first, so a point with a zero or negative third coordinate is an
        // outlier whatever its quotient. For example (200, 100, 2) maps to (100, 50), which is 5
        // pixels from a destination of (103, 54): an inlier at threshold 5, not at 4. The stored 1
        // or 0 is what inlierPoints() tests.
        mask.at<uchar>(i) = p[2] > 0 && cv::norm(mapped - cv::Point2d(projection.dst[size_t(i)])) <= threshold;
    }
    projection.mask = mask;
    inlierPoints(projection);
}

void CvSift::setStartTimer() {
    m_start_ticks = static_cast<double>(cv::getTickCount());
}

int CvSift::checkUseTimeMs() {
    const double now = static_cast<double>(cv::getTickCount());
    const int elapsed = truncToInt((now - m_start_ticks) * 1000.0 / cv::getTickFrequency());
    m_start_ticks = now;
    return elapsed;
}

}  // namespace SNP::vis
