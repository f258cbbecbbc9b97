// Corrections of the panorama's frame homographies before each render: rectification, one
// perspective transform that makes the panorama's left and right outer edges vertical, and the
// region of interest, which scales and shifts every homography so that the panorama's bounding box
// fits a given side length. Diagnostics go to the Android log at ERROR with the tag "StreamPano".
//
// `corners` are the four corners of frame 0's full-size picture, (0, 0), (w0, 0), (w0, h0), (0, h0);
// homographies are 3 x 3 float matrices into the panorama's coordinates, one per frame.
#pragma once

#include <utility>
#include <vector>

#include <opencv2/core.hpp>

namespace SNP {

// An outer edge of the panorama: its x at the top and at the bottom of the bounding box.
using Edge = std::pair<float, float>;

// out <- T x H for every H of `hs` when an edge pair is found (0), otherwise a copy of `hs`: 0 with
// fewer than two homographies or no suitable pair, -1 on bad input, on mapped corners that are not
// finite or lie beyond 1e7, or on a transform that fails or is not finite or is near singular.
int rectifyHomographies(const std::vector<cv::Mat>& hs, const std::vector<cv::Point2f>& corners,
                        std::vector<cv::Mat>& out);

// One boundary line x = a * y + b through `pts` by random sampling (the points on the inner side,
// within 2.5 pixels, counted), returned as the edge at `top` and `top + height`; empty with fewer
// than two points.
std::vector<Edge> fitEdge(float top, float height, const std::vector<cv::Point2f>& pts, bool left);

// The perspective transform (3 x 3 double) from four source points to four destination points.
// Throws std::runtime_error "Need exactly 4 points", "Collinear points detected" or, when the
// source points are not a convex quadrilateral in their order (a dent or a bow tie),
// "Points don't form convex quadrilateral".
cv::Mat computeQuadTransform(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst);

// Scales and shifts every 3 x 3 homography so that the bounding box of `corners` mapped by them has
// its top-left corner at the origin and its longer side at most `maxSide`. 0 (also when nothing
// needs to change), -1 on bad input, -2 for an empty or unbounded bounding box; the list is unchanged
// on -1 and -2.
int updateROI(std::vector<cv::Mat>& hs, const std::vector<cv::Point2f>& corners, unsigned maxSide);

}  // namespace SNP
