// Turning the pairwise keyframe matrices into global ones, and the plausibility test of a chained
// matrix.
//
// The stitch thread collects one matrix per keyframe: the identity for the first, then for each
// keyframe i the matrix mapping its displayed pixels into keyframe i - 1. Matrices are 3 x 3 float; a
// point maps as (x, y, 1) divided by the third component. Corner lists hold (0, 0), (W, 0), (W, H),
// (0, H) of a keyframe's displayed size.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace stitchsdk {

// Whether H is a plausible keyframe placement: non-empty 3 x 3, |det| >= 1e-10, |H00| and |H11| >= 0.3,
// |H22| >= 1e-10, the mapped corners keep their winding (no mirror), and the smaller of the two area
// ratios between mapped and input corners is at least `min_area_ratio`. Each rejection is logged at
// error level; a corner list of other than four points is rejected. A mapping that sends a corner to
// infinity has no area ratio and is rejected by the area test.
bool isValidHomography(const cv::Mat& H, const std::vector<cv::Point2f>& corners, float min_area_ratio);

// Chains the pairwise list into the first keyframe: G(0) = I, G(i) = G(i - 1) x homographies(i), each
// checked by isValidHomography with a minimum area ratio of 0.05. Returns the list's size and replaces
// the list by G when every link was accepted; otherwise returns the index of the first rejected link and
// leaves the list untouched. An empty list is returned untouched (0).
int remapToFirstAnchor(std::vector<cv::Mat>& homographies, std::vector<cv::Point2f> corners);

// The same chain as remapToFirstAnchor without any plausibility test, built group by group: each group of
// `group_size` consecutive matrices (the last may be shorter) is chained into its first keyframe, then
// each group is carried into the previous group's frame through its first link. A group size below 1 is
// taken as 1. The corners are not used. Returns 0.
int remapByGroups(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& corners, int group_size);

// Chains the pairwise list into its middle keyframe m = n / 2: G(m) = I, G(k - 1) = G(k) x inverse(H(k))
// going down, G(i) = G(i - 1) x H(i) going up. A singular link inverts to zeros (no exception), making
// every matrix below it zero. An empty list is returned untouched. Returns 0.
int remapToMidAnchor(std::vector<cv::Mat>& homographies);

}  // namespace stitchsdk
