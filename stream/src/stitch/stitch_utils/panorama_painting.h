// Painting the panorama: every keyframe JPEG warped by its global matrix into one canvas.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace stitchsdk {

// The canvas is the bounding box of the corners of the first image (read to learn its size) mapped
// through every matrix, shifted to start at (0, 0); it starts black, with the first image's type. Each
// keyframe, in order, is warped into it (bilinear, transparent border), so later keyframes paint over
// earlier ones; there is no blending. A keyframe whose JPEG cannot be read leaves its part black.
//
// Each warp touches only the canvas rectangle its image can reach (the matrix pre-translated to that
// rectangle); the pixels equal a warp over the whole canvas. The lists must be non-empty and of equal
// length. 0; -1 (logged) when the first image cannot be read, no corner maps to a finite point, or either
// canvas side would exceed `max_side`.
int generatePanorama(const std::vector<cv::Mat>& homographies, const std::vector<std::string>& image_paths,
                     cv::Mat& pano, size_t max_side);

}  // namespace stitchsdk
