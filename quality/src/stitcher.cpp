/*
 * Finds ORB features in fixed-size RGBA frames. The start method stores the first frame's features
 * and a quarter-size copy, and stitch then reports a later frame's keypoints as x, y pairs. Both
 * return an error text, empty on success.
 */
#include "shotgrade/stitcher.h"

#include <opencv2/imgproc.hpp>

namespace {

cv::Mat toBgr(const uint8_t* rgba) {
    // Wraps the caller's buffer without copying and assumes rows without padding, so it must hold
    // kWidth * kHeight * 4 bytes.
    const cv::Mat frame(Stitcher::kHeight, Stitcher::kWidth, CV_8UC4, const_cast<uint8_t*>(rgba));
    cv::Mat bgr;
    cv::cvtColor(frame, bgr, cv::COLOR_RGBA2BGR);
    return bgr;
}

}  // namespace

Stitcher::Stitcher()
    : mOrb(cv::ORB::create(1000, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20)),
      mMatcher(cv::BFMatcher::create(cv::NORM_HAMMING, true)) {}

std::string Stitcher::start(const uint8_t* rgba) {
    if (rgba == nullptr) return "Stitcher::start(): invalid image";
    mKeypoints.clear();
    mDescriptors.release();
    const cv::Mat bgr = toBgr(rgba);
    mOrb->detectAndCompute(bgr, cv::noArray(), mKeypoints, mDescriptors);
    cv::resize(bgr, mSmall, cv::Size(kWidth / 4, kHeight / 4));
    return {};
}

std::string Stitcher::stitch(const uint8_t* rgba, std::vector<float>& result) {
    result.clear();
    if (rgba == nullptr) return "Stitcher::extractOrb(): invalid input";
    // Without a reference, because start has not run or found no features, the call succeeds with
    // an empty result.
    if (mDescriptors.empty()) return {};
    std::vector<cv::KeyPoint> keypoints;
    mOrb->detect(toBgr(rgba), keypoints);
    for (const cv::KeyPoint& keypoint : keypoints) {
        // Scaled by the frame size, so a keypoint at the centre gives 0.5, 0.5.
        result.push_back(keypoint.pt.x / kWidth);
        result.push_back(keypoint.pt.y / kHeight);
    }
    return {};
}
