/*
 * Aligns two grey images starting from a given matrix, and lets the score decide whether that
 * matrix is replaced, reset or kept.
 */
#include "stitch/stitch_utils/ecc_refinement.h"

#include <exception>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/video/tracking.hpp>

#include "stream_log.h"

namespace stitchsdk {

int refineHomographyECC(const std::string& path_a, const std::string& path_b, cv::Mat& H) {
    cv::Mat working;
    // The alignment needs a float matrix and updates it in place, so it works on a copy.
    H.convertTo(working, CV_32F);
    const cv::Mat a = cv::imread(path_a, cv::IMREAD_GRAYSCALE);
    const cv::Mat b = cv::imread(path_b, cv::IMREAD_GRAYSCALE);
    double score = 0;
    try {
        const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 8, 0.001);
        // An unreadable file gives an empty image, which throws here and ends as score 0.
        score = cv::findTransformECC(a, b, working, cv::MOTION_HOMOGRAPHY, criteria, cv::noArray());
    } catch (const std::exception& e) {
        LOGW("Error: findTransformECC failed, %s", e.what());
        score = 0;
    }
    LOGI("ECC score: %f", score);
    if (score > 0.6) {
        H = working;
        LOGI("Refined homography found, ECC score: %f", score);
    } else if (score < 0.3) {
        H = cv::Mat::eye(3, 3, CV_32F);
    }
    return 0;
}

}  // namespace stitchsdk
