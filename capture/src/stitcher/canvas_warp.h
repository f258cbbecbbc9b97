#pragma once

#include <opencv2/core.hpp>

namespace Retail {

// Draws src into canvas through the homography M (src pixels -> canvas pixels) with
// nearest-neighbour sampling and a transparent border: the pixels of cv::warpPerspective(src,
// canvas, M, canvas.size(), INTER_NEAREST, BORDER_TRANSPARENT), computed only inside the canvas
// rectangle that src's outline covers. The inverse map is OpenCV's own inverse of M, shifted to the
// rectangle, so the result equals the whole-canvas warp; a panorama redraw then costs in
// proportion to the shots' area instead of the canvas area times the number of shots.
//
// When M sends part of src to infinity (a corner behind the camera) the outline bounds nothing and
// the whole canvas is warped; a non-finite M draws nothing.
void warpIntoCanvas(const cv::Mat& src, const cv::Matx33d& M, cv::Mat& canvas);

}  // namespace Retail
