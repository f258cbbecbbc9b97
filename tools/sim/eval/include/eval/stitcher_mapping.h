// Where cv::Stitcher put each of its input images in the panorama it returned.
#pragma once

#include <array>
#include <vector>

#include <opencv2/stitching.hpp>

namespace sim::eval {

// Rebuilds, from a stitcher that has just composed a panorama, the warper it composed with:
// cameras() hold the intrinsics at the registration scale (workScale()) and the rotations (for
// SCANS the rotation holds the affine transform); compositing scales the intrinsics to the
// compositing size, the warp scale is their median focal length, and the panorama's origin is
// the top-left of the union of the warped images' boxes.
class StitcherMapping {
public:
    // `imageSizes`: the sizes of all images given to stitch(), in order.
    StitcherMapping(const cv::Stitcher& stitcher, const std::vector<cv::Size>& imageSizes);

    // Indices (into the images given to stitch()) of the images in the panorama.
    const std::vector<int>& images() const { return indices_; }

    // A pixel of image images()[k] in panorama pixels.
    cv::Point2d toPanorama(size_t k, const cv::Point2d& imagePoint) const;

    // Image corners (0,0), (w,0), (w,h), (0,h) of images()[k] in panorama pixels.
    std::array<cv::Point2d, 4> corners(size_t k) const;

private:
    std::vector<int> indices_;
    std::vector<cv::Size> fullSizes_;
    std::vector<cv::Mat> K_, R_;
    cv::Ptr<cv::detail::RotationWarper> warper_;
    double composeScale_ = 1;
    cv::Point origin_;
};

}  // namespace sim::eval
