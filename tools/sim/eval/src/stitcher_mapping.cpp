/*
 * Recomputes the geometry with which a finished cv::Stitcher composited its panorama, so that
 * points of the input images can be located in it. The constructor derives the compositing scale,
 * warper, camera matrices and panorama origin, and the mapping methods then only read them. The
 * index k counts the images the stitcher kept, in component() order, not the input images.
 */
#include "eval/stitcher_mapping.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace sim::eval {

StitcherMapping::StitcherMapping(const cv::Stitcher& stitcher, const std::vector<cv::Size>& imageSizes)
    : indices_(stitcher.component()) {
    std::vector<cv::detail::CameraParams> cameras = stitcher.cameras();
    CV_Assert(cameras.size() == indices_.size() && !indices_.empty());
    // The resolution is in megapixels, and the first kept image sets the scale for all: 3 for a
    // 4000 x 3000 image gives sqrt(3e6 / 12e6) = 0.5. The min prevents enlarging.
    if (stitcher.compositingResol() > 0)
        composeScale_ =
            std::min(1.0, std::sqrt(stitcher.compositingResol() * 1e6 / imageSizes[size_t(indices_[0])].area()));
    // The cameras were estimated on images scaled by workScale(); compositing scales their
    // intrinsics (and with them the warp scale) to the compositing size.
    const double aspect = composeScale_ / stitcher.workScale();
    std::vector<double> focals;
    for (auto& camera : cameras) {
        camera.focal *= aspect;
        camera.ppx *= aspect;
        camera.ppy *= aspect;
        focals.push_back(camera.focal);
    }
    std::sort(focals.begin(), focals.end());
    const size_t n = focals.size();
    // The warp scale is the median focal length: 900, 1000, 1100 and 1400 give 1050.
    const double scale = n % 2 ? focals[n / 2] : 0.5 * (focals[n / 2 - 1] + focals[n / 2]);
    warper_ = stitcher.warper()->create(float(scale));

    origin_ = {INT_MAX, INT_MAX};
    for (size_t k = 0; k < indices_.size(); ++k) {
        cv::Mat K;
        cameras[k].K().convertTo(K, CV_32F);
        K_.push_back(K);
        R_.push_back(cameras[k].R);
        cv::Size size = imageSizes[size_t(indices_[k])];
        fullSizes_.push_back(size);
        // Within 0.1 of full size the image size is left unscaled, though the intrinsics above are
        // scaled regardless.
        if (std::abs(composeScale_ - 1) > 1e-1)
            size = {int(std::lround(size.width * composeScale_)), int(std::lround(size.height * composeScale_))};
        const cv::Rect roi = warper_->warpRoi(size, K, cameras[k].R);
        // The smallest corner becomes panorama pixel 0: with regions starting at x = -300 and 120,
        // the second starts at 420.
        origin_.x = std::min(origin_.x, roi.x);
        origin_.y = std::min(origin_.y, roi.y);
    }
}

cv::Point2d StitcherMapping::toPanorama(size_t k, const cv::Point2d& imagePoint) const {
    const cv::Point2f p(float(imagePoint.x * composeScale_), float(imagePoint.y * composeScale_));
    const cv::Point2f q = warper_->warpPoint(p, K_[k], R_[k]);
    return {double(q.x) - origin_.x, double(q.y) - origin_.y};
}

std::array<cv::Point2d, 4> StitcherMapping::corners(size_t k) const {
    const double w = fullSizes_[k].width, h = fullSizes_[k].height;
    return {toPanorama(k, {0, 0}), toPanorama(k, {w, 0}), toPanorama(k, {w, h}), toPanorama(k, {0, h})};
}

}  // namespace sim::eval
