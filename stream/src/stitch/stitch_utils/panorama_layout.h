// Where the keyframes lie in the panorama: their bounding box, the point of view that makes the layout
// most compact, and the scaling that fits it to the configured width.
//
// Matrices are 3 x 3 float global keyframe placements (homography_chain.h); corner lists hold (0, 0),
// (W, 0), (W, H), (0, H) of a keyframe's displayed size. Corners that map onto the horizon of a matrix
// (third component below 1e-6), to non-finite values or beyond 1e7 pixels are dropped before any
// rectangle is formed. Each function logs its own failures; -1 leaves the matrices as they were.
#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

namespace stitchsdk {

// The smallest integer rectangle holding every kept mapped corner of every non-empty matrix (OpenCV's
// bounding-rectangle rule). 0, or -1 when the list is empty, the corner list is not four points or no
// corner could be kept.
int getBoundingBox(const std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners, cv::Rect& box);

// Re-expresses the layout in the frame of the keyframe whose point of view gives the smallest bounding
// area: for each keyframe i with an invertible matrix whose inverse A has det(A) >= 1e-6, the area of the
// bounding box of all keyframes mapped through A x matrix(j); the first strictly smallest positive area
// wins. Every matrix M becomes A x M, and `score` is that area (the largest float when no keyframe
// qualified; the matrices then stay). 0, or -1 for an empty list or a corner list of other than four.
int updateByPOV(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners, float& score);

// Scales the layout so that the longer side of its bounding box is `max_size`, and moves the box to
// (0, 0). A layout that fits already (scale >= 1) is left alone, without translation. 0, or -1 for an
// empty list, a corner list of other than four, a maximum of 0 or a layout without a bounding box.
int updateROI(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners, size_t max_size);

// M = T x M for every non-empty matrix, each keeping its element type.
void leftMultiply(const cv::Matx33d& T, std::vector<cv::Mat>& homographies);

}  // namespace stitchsdk
