#include <opencv2/imgproc.hpp>

#include "featurematcher/feature_matcher.h"
#include "pano/invariant.h"

namespace Retail {

namespace {

constexpr int kSampleSize = 4;

// Four distinct indices below n, in the order drawn; a repeated draw is discarded.
void drawSample(cv::RNG& rng, int n, int (&sample)[kSampleSize]) {
    int count = 0;
    while (count < kSampleSize) {
        const int k = rng.uniform(0, n);
        bool repeated = false;
        for (int s = 0; s < count; ++s) repeated = repeated || sample[s] == k;
        if (!repeated) sample[count++] = k;
    }
}

}  // namespace

// A RANSAC without adaptive stopping: a fixed number of four-point fits drawn from a generator
// with OpenCV's default seed, so the same matches always give the same inliers and the same H.
int FeatureMatcher::filterORB(const MatchedPointPair& matches, MatchedPointPair& inliers, cv::Mat& H, int iterations,
                              double threshold) {
    PANO_ASSERT(matches.size() > 4);
    const int n = static_cast<int>(matches.size());
    const double thr2 = threshold * threshold;
    const double minArea = static_cast<double>(mConfig->gridSize) * mConfig->gridSize;
    cv::RNG rng;
    inliers.clear();

    mFrom.resize(matches.size());
    mTo.resize(matches.size());
    for (size_t j = 0; j < matches.size(); ++j) {
        mFrom[j] = cv::Point2f(matches[j].first);
        mTo[j] = cv::Point2f(matches[j].second);
    }

    for (int iteration = 0; iteration < iterations; ++iteration) {
        int sample[kSampleSize];
        drawSample(rng, n, sample);
        cv::Point2f from[kSampleSize];
        cv::Point2f to[kSampleSize];
        for (int s = 0; s < kSampleSize; ++s) {
            from[s] = mFrom[sample[s]];
            to[s] = mTo[sample[s]];
        }

        // Four points that (nearly) share a line or a spot fix no perspective transform.
        cv::convexHull(cv::Mat(kSampleSize, 1, CV_32FC2, from), mHull);
        if (cv::contourArea(mHull) < minArea) continue;
        const cv::Mat M = cv::getPerspectiveTransform(from, to, cv::DECOMP_LU);
        if (M.empty()) continue;

        cv::perspectiveTransform(mFrom, mMapped, M);
        mCandidates.clear();
        for (int j = 0; j < n; ++j) {
            const cv::Point2f d = mMapped[j] - mTo[j];
            if (static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y <= thr2) mCandidates.push_back(j);
        }

        if (inliers.empty() || inliers.size() < mCandidates.size()) {
            inliers.clear();
            for (const int j : mCandidates) inliers.push_back(matches[j]);
            H = M;
        }
    }
    return static_cast<int>(inliers.size());
}

}  // namespace Retail
