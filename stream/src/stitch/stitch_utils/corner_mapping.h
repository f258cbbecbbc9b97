// Mapping keyframe corners through a layout matrix, shared by the geometry steps.
//
// A corner whose third component vanishes lies on the horizon of the mapping: its coordinates are
// huge or not finite, and converting them to integers (bounding rectangles, canvas sizes) would
// overflow. Such corners are dropped before any rectangle is formed.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace stitchsdk {

// Corners whose third component is below this in magnitude are degenerate.
constexpr double kMinCornerW = 1e-6;
// Coordinates beyond this magnitude mark a degenerate layout (far beyond any panorama the
// configuration allows) and would overflow integer rectangles.
constexpr double kMaxLayoutCoordinate = 1e7;

// The corners (0, 0), (W, 0), (W, H), (0, H) of a W x H image.
std::vector<cv::Point2f> imageCorners(float width, float height);

// A 3 x 3 matrix of float or double elements, read as double. Anything else is a broken invariant.
cv::Matx33d toMatx33d(const cv::Mat& m);

// (x, y, 1) through H, divided by the third component, in double precision.
cv::Point2d mapPoint(const cv::Matx33d& H, const cv::Point2f& p);

// mapPoint into `out`; false (out untouched) when the third component is below kMinCornerW or the
// result is not finite or beyond kMaxLayoutCoordinate.
bool mapCorner(const cv::Matx33d& H, const cv::Point2f& p, cv::Point2f& out);

// [[1, 0, dx], [0, 1, dy], [0, 0, 1]].
cv::Matx33d translation(double dx, double dy);

}  // namespace stitchsdk
