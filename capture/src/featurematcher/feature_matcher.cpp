#include "featurematcher/feature_matcher.h"

#include <cmath>

#include <opencv2/core/hal/hal.hpp>

#include "pano/invariant.h"
#include "utils/utils.h"

namespace Retail {

namespace {

// Cell keys are row * kRowStride + column.
constexpr int kRowStride = 10000;
constexpr int kDescriptorBytes = 32;

// Column and row of the cell holding p.
cv::Point cellOf(const cv::Point2d& p, int gridSize) {
    return cv::Point(static_cast<int>(std::floor(p.x / gridSize)), static_cast<int>(std::floor(p.y / gridSize)));
}

}  // namespace

FeatureMatcher::FeatureMatcher(const StitchConfig* config) : mConfig(config) {}

int FeatureMatcher::getIndexByCoord(const cv::Point2d& p) const {
    const cv::Point cell = cellOf(p, mConfig->gridSize);
    return cell.y * kRowStride + cell.x;
}

int FeatureMatcher::getIndsByCoord(const cv::Point2d& p, int gridNum, std::vector<int>& inds) const {
    inds.clear();
    const cv::Point cell = cellOf(p, mConfig->gridSize);
    for (int row = cell.y - gridNum; row <= cell.y + gridNum; ++row)
        for (int col = cell.x - gridNum; col <= cell.x + gridNum; ++col) inds.push_back(row * kRowStride + col);
    return static_cast<int>(inds.size());
}

void FeatureMatcher::updateIndsOnMap(const std::vector<cv::Point2d>& points,
                                     std::map<int, std::vector<int>>& grid) const {
    grid.clear();
    for (size_t i = 0; i < points.size(); ++i) grid[getIndexByCoord(points[i])].push_back(static_cast<int>(i));
}

void FeatureMatcher::matchByORB(Frame* reference, Frame* current, MatchedPointPair& strictMatches,
                                MatchedPointPair& looseMatches, double radius, const double* H) {
    strictMatches.clear();
    looseMatches.clear();
    const int gridNum = static_cast<int>(std::ceil(radius / mConfig->gridSize));
    PANO_ASSERT(gridNum > 0);

    // A prediction can send a point far outside the image, or to infinity when it is degenerate.
    // Reference keypoints lie inside the tracking image, so nothing lies within gridNum cells of a
    // point beyond this margin; such points are skipped before their cell is computed, which would
    // overflow.
    const double margin = (gridNum + 1.0) * mConfig->gridSize;
    const cv::Rect2d searchable(-margin, -margin, mConfig->width + 2 * margin, mConfig->height + 2 * margin);

    const std::map<int, std::vector<int>>& grid = reference->grid;
    const std::vector<cv::Point2d>& points = current->keypoints;
    for (size_t i = 0; i < points.size(); ++i) {
        cv::Point2d p = points[i];
        if (H) {
            Utils::projectPoint(p, p, H);
            if (!(p.x >= searchable.x && p.x <= searchable.br().x && p.y >= searchable.y && p.y <= searchable.br().y))
                continue;
        }
        const uchar* descriptor = current->descriptors.ptr<uchar>(static_cast<int>(i));

        // The keys of one row of the neighbourhood are consecutive integers, so the map's ordered
        // range over them visits exactly the cells of getIndsByCoord that exist, in the same order,
        // with one search per row instead of one per cell.
        int best = 256;
        int bestIndex = -1;
        const cv::Point cell = cellOf(p, mConfig->gridSize);
        for (int row = cell.y - gridNum; row <= cell.y + gridNum; ++row) {
            const int lastKey = row * kRowStride + cell.x + gridNum;
            for (auto it = grid.lower_bound(lastKey - 2 * gridNum); it != grid.end() && it->first <= lastKey; ++it) {
                for (const int j : it->second) {
                    const int d =
                        cv::hal::normHamming(descriptor, reference->descriptors.ptr<uchar>(j), kDescriptorBytes);
                    if (d < best) {
                        best = d;
                        bestIndex = j;
                    }
                }
            }
        }

        if (bestIndex < 0) continue;
        // The pair holds the keypoint where it was found, not where it was predicted.
        const std::pair<cv::Point2d, cv::Point2d> pair(points[i], reference->keypoints[bestIndex]);
        if (best <= mConfig->maxStrictDistance) strictMatches.push_back(pair);
        if (best <= mConfig->maxLooseDistance) looseMatches.push_back(pair);
    }
}

}  // namespace Retail
