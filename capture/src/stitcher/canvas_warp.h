#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace Retail {

// One picture to draw into a canvas through the homography M (picture pixels -> canvas pixels).
struct CanvasShot {
    const cv::Mat* image;
    cv::Matx33d M;
};

// Draws the shots in order, later ones on top, each with nearest-neighbour sampling and a
// transparent border: the pixels that successive cv::warpPerspective(image, canvas, M,
// canvas.size(), INTER_NEAREST, BORDER_TRANSPARENT) calls give, computed with far less work.
// (Pixel for pixel, except where a pixel's position in the picture falls exactly on a half pixel:
// the shifted matrix rounds differently there by some 1e-13, so such a pixel may take the other of
// its two equally near picture pixels.)
// - each shot is warped only inside the canvas rectangle its outline covers, with OpenCV's own
//   inverse of M shifted to that rectangle (the same sampling as the whole-canvas warp);
// - the canvas is cut into square tiles, and a shot skips the tiles that a later shot covers
//   entirely (every pixel of such a tile samples the later shot's picture, half a pixel inside its
//   border), since the later shot would overwrite them anyway.
// A redraw then costs about the area of the canvas the shots show, instead of the sum of their
// areas (or of the canvas area times the number of shots). Bands of tile rows are drawn in parallel
// on OpenCV's threads.
//
// A shot that M sends partly behind the camera (a corner with w <= 0) has no bounded outline and is
// warped over the whole canvas; a non-finite M draws nothing.
void paintShots(const std::vector<CanvasShot>& shots, cv::Mat& canvas);

}  // namespace Retail
