#pragma once

#include <opencv2/core.hpp>

namespace Retail {

// dst (size, 8-bit) = src warped by the perspective transform M (src pixels -> dst pixels) with
// bilinear interpolation and a constant black border: the result of cv::warpPerspective, bit for
// bit. When the inverse map lands on whole source pixels only (a preview that is a whole multiple
// of the tracking image), bilinear interpolation reduces to copying one pixel, and the warp is done
// as that copy, an order of magnitude faster.
void warpPreview(const cv::Mat& src, const cv::Matx33d& M, cv::Mat& dst, cv::Size size);

}  // namespace Retail
