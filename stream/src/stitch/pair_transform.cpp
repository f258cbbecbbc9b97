/*
 * Fits an affine model and a homography to the same matches and hands back one of them. Both are
 * scored by the mean distance over all points, outliers included, so the two errors are
 * comparable, and a model that was not found enters the choice with an infinite error. The chosen
 * matrix leaves together with the inlier mask of its own estimator.
 */
#include "stitch/pair_transform.h"

#include <cmath>
#include <limits>

#include <opencv2/calib3d.hpp>

#include "pano/invariant.h"
#include "stream_log.h"

namespace stitchsdk {
namespace {

constexpr double kReprojectionThreshold = 5.0;
constexpr int kMaxIterations = 2000;
constexpr double kAffineConfidence = 0.95;
constexpr double kHomographyConfidence = 0.99;
constexpr int kAffineRefineIterations = 10;
constexpr double kAffineErrorFloor = 15.0;
constexpr double kAffinePreference = 0.95;

// Mean distance over all points between `model` applied to a source point and its destination point.
double meanReprojectionError(const cv::Mat& model, const std::vector<cv::Point2f>& src,
                             const std::vector<cv::Point2f>& dst) {
    std::vector<cv::Point2f> mapped;
    cv::perspectiveTransform(src, mapped, model);
    double sum = 0;
    for (size_t i = 0; i < mapped.size(); ++i) sum += cv::norm(mapped[i] - dst[i]);
    // Needs at least one point; the caller has already returned for three or fewer.
    return sum / static_cast<double>(mapped.size());
}

}  // namespace

PairModel choosePairModel(double affine_error, double homography_error, bool affine_found, bool homography_found) {
    // Affine 18 against homography 20 passes, since 18 is below 0.95 x 20 = 19 and above 15; 10
    // against 20 stops at the floor and goes to the homography.
    if (affine_found && affine_error < kAffinePreference * homography_error && affine_error > kAffineErrorFloor) {
        LOGD("Using affine transformation with reprojection error: %f, h error: %f", affine_error, homography_error);
        return PairModel::Affine;
    }
    // An affine error of 4 with no homography fails the floor above but is still accepted here.
    if (!homography_found) return affine_found ? PairModel::Affine : PairModel::None;
    return PairModel::Homography;
}

void estimatePairTransform(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, cv::Mat& H,
                           cv::Mat& mask) {
    // Cleared before any return, so a caller never mistakes an earlier pair's matrix for this
    // one's.
    H.release();
    mask.release();
    PANO_ASSERT(src.size() == dst.size());
    if (src.size() <= 3) return;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();

    cv::Mat affine_mask;
    const cv::Mat affine2x3 = cv::estimateAffine2D(src, dst, affine_mask, cv::RANSAC, kReprojectionThreshold,
                                                   kMaxIterations, kAffineConfidence, kAffineRefineIterations);
    cv::Mat affine;
    double affine_error = kInfinity;
    if (!affine2x3.empty()) {
        affine = cv::Mat::eye(3, 3, CV_64F);
        // The row range has the size and type of the 2 x 3 result, so the copy lands inside the
        // identity and the last row stays exactly 0, 0, 1, which reduceToAffineLinks later
        // recognises as affine.
        affine2x3.copyTo(affine.rowRange(0, 2));
        affine_error = meanReprojectionError(affine, src, dst);
    }

    cv::Mat homography_mask;
    const cv::Mat homography = cv::findHomography(src, dst, cv::USAC_MAGSAC, kReprojectionThreshold, homography_mask,
                                                  kMaxIterations, kHomographyConfidence);
    const double homography_error = homography.empty() ? kInfinity : meanReprojectionError(homography, src, dst);
    LOGD("Reprojection errors - Affine: %f, Homography: %f", affine_error, homography_error);

    switch (choosePairModel(affine_error, homography_error, !affine.empty(), !homography.empty())) {
        case PairModel::Affine:
            H = affine;
            mask = affine_mask;
            break;
        case PairModel::Homography:
            H = homography;
            mask = homography_mask;
            break;
        case PairModel::None:
            break;
    }
}

}  // namespace stitchsdk
