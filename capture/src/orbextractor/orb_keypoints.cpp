/*
 * Turns each pyramid level into its share of oriented keypoints. A level is scored once, read out
 * cell by cell into one candidate list and thinned by the quadtree towards the level's quota;
 * angles follow in a last pass over all levels. Coordinates go from cell-relative to
 * border-relative to level pixels, and detect scales them to the image afterwards. The pyramid
 * must be built first, and detect blurs its levels only after this has run.
 */
#include "orbextractor/orb_extractor.h"

#include <algorithm>
#include <cmath>

#include "orbextractor/orb_patch.h"
#include "pano/invariant.h"

namespace Retail {
namespace {

// Keypoints keep this far from the level's border (FAST adds 3 more), so that the rotated
// 31 x 31 patch stays inside the image.
constexpr int kBorder = 16;
constexpr float kCellSide = 30;
// Neighbouring cells overlap so that FAST can test the corners on their common edge.
constexpr int kCellOverlap = 6;

}  // namespace

void OrbExtractor::ComputeKeyPointsOctTree(std::vector<std::vector<cv::KeyPoint>>& allKeypoints) {
    allKeypoints.resize(nlevels);

    for (int level = 0; level < nlevels; ++level) {
        const cv::Mat& levelImage = mvImagePyramid[level];
        std::vector<cv::KeyPoint>& keypoints = allKeypoints[level];

        const int minBorderX = kBorder;
        const int minBorderY = kBorder;
        const int maxBorderX = levelImage.cols - kBorder;
        const int maxBorderY = levelImage.rows - kBorder;

        const float width = static_cast<float>(maxBorderX - minBorderX);
        const float height = static_cast<float>(maxBorderY - minBorderY);
        const int nCols = static_cast<int>(width / kCellSide);
        const int nRows = static_cast<int>(height / kCellSide);
        // A level that ComputePyramid left empty has a negative width here and is skipped too. Its
        // list is cleared because detect reuses the lists between calls.
        if (nCols < 1 || nRows < 1) {  // the level cannot hold one cell
            keypoints.clear();
            continue;
        }
        // Rounding up makes the columns cover the full width: 100 pixels give 3 columns of 34, the
        // last starting at 68 and clipped to the border.
        const int wCell = static_cast<int>(std::ceil(width / nCols));
        const int hCell = static_cast<int>(std::ceil(height / nRows));

        // Every cell is answered from one scoring of the level at the lower of the two thresholds.
        mScoreMap.compute(levelImage,
                          cv::Rect(minBorderX, minBorderY, maxBorderX - minBorderX, maxBorderY - minBorderY),
                          std::min(iniThFAST, minThFAST));
        mCandidates.clear();
        for (int i = 0; i < nRows; ++i) {
            const int iniY = minBorderY + i * hCell;
            PANO_ASSERT(iniY < maxBorderY - 6);
            const int maxY = std::min(iniY + hCell + kCellOverlap, maxBorderY);

            for (int j = 0; j < nCols; ++j) {
                const int iniX = minBorderX + j * wCell;
                PANO_ASSERT(iniX < maxBorderX - 6);
                // With wCell 34 an unclipped cell is 40 wide and FAST tests its columns 3 to 36;
                // the next cell starts at 34 and tests from 37, so no pixel is tested twice.
                const int maxX = std::min(iniX + wCell + kCellOverlap, maxBorderX);

                const cv::Rect cell(iniX, iniY, maxX - iniX, maxY - iniY);
                mScoreMap.corners(cell, iniThFAST, mCellKeys);
                if (mCellKeys.empty()) mScoreMap.corners(cell, minThFAST, mCellKeys);

                for (cv::KeyPoint& kp : mCellKeys) {
                    // The quadtree's root nodes start at 0, so the border is added only after the
                    // distribution.
                    kp.pt.x += static_cast<float>(j * wCell);
                    kp.pt.y += static_cast<float>(i * hCell);
                    mCandidates.push_back(kp);
                }
            }
        }

        keypoints = DistributeOctTree(mCandidates, minBorderX, maxBorderX, minBorderY, maxBorderY,
                                      mnFeaturesPerLevel[level], level);

        const float scaledPatchSize = (2 * kHalfPatchSize + 1) * mvScaleFactor[level];
        for (cv::KeyPoint& kp : keypoints) {
            kp.pt.x += static_cast<float>(minBorderX);
            kp.pt.y += static_cast<float>(minBorderY);
            kp.octave = level;
            kp.size = scaledPatchSize;
        }
    }

    // This waits for the border shift, because patchAngle is given positions in level pixels.
    computeOrientations(allKeypoints);
}

void OrbExtractor::computeOrientations(std::vector<std::vector<cv::KeyPoint>>& allKeypoints) const {
    for (int level = 0; level < nlevels; ++level)
        for (cv::KeyPoint& kp : allKeypoints[level]) kp.angle = patchAngle(mvImagePyramid[level], kp.pt, umax);
}

}  // namespace Retail
