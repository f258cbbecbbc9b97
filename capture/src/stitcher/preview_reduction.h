#pragma once

#include <array>

#include <opencv2/core.hpp>

namespace Retail {

// gray (size: the portrait tracking image, 8-bit) = the landscape luma plane of a preview of the
// same aspect ratio, turned 90 degrees clockwise and reduced so that every tracking pixel is the
// mean of the preview pixels it covers: the upright picture scaled down with pixel areas kept,
// the geometry of the shot's colour image. A warp straight to the tracking size would sample one
// preview pixel per tracking pixel (one in 16 at 1280 x 960): the tracking image would keep the
// sensor's full noise and fold texture finer than a tracking pixel into false patterns, and its
// keypoints would jitter from frame to frame, the more the larger the preview. The reduction halves
// the plane while it is at least twice the tracking size, then reduces the rest in one step, each
// step rounding to whole grey levels (so a tracking pixel is within one grey level of the exact
// mean). work holds the caller's working buffers, the plane between steps.
void reducePreview(const cv::Mat& luma, std::array<cv::Mat, 2>& work, cv::Mat& gray, cv::Size size);

}  // namespace Retail
