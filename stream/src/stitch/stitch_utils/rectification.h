// Straightening a chained layout that leans or fans out: one common perspective correction applied to
// every keyframe's global matrix.
//
// rectifyHorizontally looks for the pair of border lines that tightly enclose the keyframes' left and
// right edges (no corner more than one pixel outside) with the smallest enclosed area between the
// layout's top and bottom, and maps that quadrilateral onto the rectangle between the lines' middle x
// positions, so that both borders become vertical. rectifyVertically does the same for the top and
// bottom borders. Keyframes whose mapped corners collapse (two within 0.001 pixel) or are degenerate
// (on the horizon, not finite, beyond 1e7) take no part in the search but are corrected with the others.
//
// Both return 0 when the matrices were corrected or there is nothing to do (fewer than two), and -1
// with the matrices untouched when the input is invalid (empty list, corner list of other than four
// points) or no enclosing pair of lines exists.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace stitchsdk {

int rectifyHorizontally(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners);
int rectifyVertically(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners);

}  // namespace stitchsdk
