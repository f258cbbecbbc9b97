#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace Retail {

// FAST-9/16 corners of one image, scored once and then read out for any number of sub-images.
//
// A pixel is a corner at threshold t when 9 contiguous pixels of the 16 on the circle of radius 3
// around it are all brighter than the centre + t, or all darker than the centre - t. Its strength
// is the largest m for which one such arc differs from the centre by at least m everywhere, so the
// pixel is a corner exactly at the thresholds below its strength, and strength - 1 is the score by
// which FAST's non-maximum suppression ranks it. corners() gives, for any cell of the region the map
// was computed on and any threshold at or above the map's, the same keypoints in the same order as
// cv::FAST(image(cell), keypoints, threshold, true): FAST tests only the pixels at least 3 inside
// the cell, and keeps a corner whose score is greater than that of its 8 neighbours, a neighbour
// that is no corner, or is not tested, counting as 0. Overlapping cells thus cost only a scan.
class FastScoreMap {
public:
    // Scores the pixels at least 3 inside region (clipped to image), at threshold (clamped to
    // 0 ... 255): strengths at or below it are stored as 0. Reuses its buffer between calls.
    void compute(const cv::Mat& image, cv::Rect region, int threshold);

    // Clears keypoints and fills them with the corners cv::FAST finds with non-maximum suppression
    // in the sub-image cell at threshold (clamped to 0 ... 255, at least the map's), relative to
    // the cell's top-left corner. The cell must lie inside the region given to compute.
    void corners(cv::Rect cell, int threshold, std::vector<cv::KeyPoint>& keypoints) const;

private:
    std::vector<uchar> mStorage;
    cv::Mat mStrength;  // CV_8UC1 over mStorage, the size of the image
    int mThreshold = 0;
};

}  // namespace Retail
