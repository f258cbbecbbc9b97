/*
 * Finds ORB corners on a flow image and follows them into the next one to get a single average
 * motion. Intake detects on each frame and keeps the points with it, so tracking starts from the
 * previous frame's points, not from the new frame's.
 */
#include "stitch/optical_flow.h"

#include <opencv2/video/tracking.hpp>

namespace stitchsdk {

void detectFlowKeypoints(const cv::Mat& flowImage, std::vector<cv::KeyPoint>& keypoints) {
    // Never destroyed, so an engine still taking frames while the process exits finds it.
    static cv::Ptr<cv::ORB>* const orb =
        new cv::Ptr<cv::ORB>(cv::ORB::create(256, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20));
    (*orb)->detect(flowImage, keypoints);
}

bool meanFlow(const cv::Mat& previous, const std::vector<cv::KeyPoint>& start, const cv::Mat& next, cv::Point2f& mean) {
    if (start.empty()) return false;
    std::vector<cv::Point2f> from;
    cv::KeyPoint::convert(start, from);
    std::vector<cv::Point2f> to;
    std::vector<uchar> status;
    std::vector<float> error;
    cv::calcOpticalFlowPyrLK(previous, next, from, to, status, error, cv::Size(25, 25), 2,
                             cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01), 0, 1e-4);
    cv::Point2d sum;
    int tracked = 0;
    for (size_t i = 0; i < from.size(); ++i) {
        // Lost points count neither in the sum nor in the divisor: with x moves of 2 and 4 and one
        // point lost, the mean is 6 / 2 = 3.
        if (status[i] != 1) continue;
        sum += cv::Point2d(to[i] - from[i]);
        ++tracked;
    }
    if (tracked == 0) return false;
    mean = cv::Point2f(static_cast<float>(sum.x / tracked), static_cast<float>(sum.y / tracked));
    return true;
}

}  // namespace stitchsdk
