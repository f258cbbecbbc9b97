// The pairwise keyframe matrices reduced to affine links before they are chained.
//
// Along a sweep the camera moves parallel to the shelf, and the true mapping from one keyframe to the
// next is nearly affine: its perspective part comes only from the hand's small turns, which do not add
// up. The perspective part a pair's homography is estimated with is mostly noise, and chaining
// compounds it: an error in the perspective row of one link is carried by every later keyframe with a
// lever arm as long as the sweep, so the keyframe widths bow by ten percent and more over a few dozen
// frame widths. Chaining affine links leaves only the drift of scale, rotation and translation, which
// grows as a random walk of small steps; the global perspective of the layout is still straightened
// afterwards by the rectification.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace stitchsdk {

// Replaces every matrix of the list by the affine map that agrees with it best, in least squares, on a
// 5 x 5 grid of points spanning the keyframe (the box of `corners`). An affine matrix (last row 0, 0, 1)
// stays exactly as it is; a matrix that sends fewer than three grid points to finite places, an empty
// one, or a corner list of other than four points is left untouched. Elements keep their type.
void reduceToAffineLinks(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners);

}  // namespace stitchsdk
