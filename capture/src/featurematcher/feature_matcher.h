#pragma once

#include <map>
#include <vector>

#include <opencv2/core.hpp>

#include "frame/frame.h"
#include "stitcher/stitch_config.h"

namespace Retail {

// Matches the current frame against a reference frame, either by ORB descriptors (searched through
// the reference's keypoint grid and filtered by a fixed-seed consensus over perspective transforms)
// or by ECC alignment of the two frames' half-size grey images.
//
// One matcher serves one engine: matchByORB and filterORB keep their working buffers between calls,
// so a matcher must not be used by two threads at once.
class FeatureMatcher {
public:
    explicit FeatureMatcher(const StitchConfig* config);

    // Key of the gridSize x gridSize cell holding p: row * 10000 + column.
    int getIndexByCoord(const cv::Point2d& p) const;
    // The keys of the (2 gridNum + 1)^2 cells around p's cell, rows from low to high and columns
    // from low to high within a row; returns their number.
    int getIndsByCoord(const cv::Point2d& p, int gridNum, std::vector<int>& inds) const;
    // grid = cell key -> indices of the points in that cell, in point order.
    void updateIndsOnMap(const std::vector<cv::Point2d>& points, std::map<int, std::vector<int>>& grid) const;

    // For every keypoint of current (looked up at its position mapped by H when H is given), the
    // reference keypoint with the nearest descriptor within radius (by grid cells). Pairs
    // (current point, reference point) at distance <= maxStrictDistance go to strictMatches, at
    // distance <= maxLooseDistance to looseMatches. A keypoint that H maps to a non-finite
    // position, or too far outside the image for any reference keypoint to be within radius, has
    // no match.
    void matchByORB(Frame* reference, Frame* current, MatchedPointPair& strictMatches, MatchedPointPair& looseMatches,
                    double radius, const double* H);
    // Keeps the largest set of matches that one perspective transform of four sampled matches maps
    // within threshold pixels, and sets H to that transform (first points to second points). The
    // sampling is seeded identically on every call. Needs more than 4 matches; returns the number
    // of inliers. H is left as it was when every sample is degenerate.
    int filterORB(const MatchedPointPair& matches, MatchedPointPair& inliers, cv::Mat& H, int iterations,
                  double threshold);
    // Refines H (half-size pixels of current -> half-size pixels of reference, 3x3) by ECC
    // alignment of the two half-size grey images and returns the correlation. When the alignment
    // fails H is released and the result is 0.
    double matchByECC(Frame* reference, Frame* current, cv::Mat& H);
    // Refines H (full-size tracking pixels, 3x3) by ECC alignment of the two full-size grey images,
    // unsmoothed, and returns the correlation; H is released and the result is 0 when it fails.
    // Smoothing before ECC leaves a perspective error of a few hundredths of a pixel, in the same
    // sense at every shot, which a chain of shots compounds; the half-size alignment seeds this one.
    double refineByECC(Frame* reference, Frame* current, cv::Mat& H);

private:
    const StitchConfig* mConfig;

    // Working buffers of filterORB, kept so that a frame costs no allocations once warm.
    std::vector<cv::Point2f> mFrom;
    std::vector<cv::Point2f> mTo;
    std::vector<cv::Point2f> mMapped;
    std::vector<cv::Point2f> mHull;
    std::vector<int> mCandidates;
};

}  // namespace Retail
