#include "orbextractor/orb_extractor.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "orbextractor/orb_patch.h"
#include "orbextractor/orb_pattern.h"
#include "pano/invariant.h"

namespace Retail {
namespace {

constexpr int kDescriptorBytes = 32;

// Room for the quadtree's list nodes of one level; the arena doubles it if a level needs more.
constexpr std::size_t kNodeBytesPerFeature = 1024;

}  // namespace

OrbExtractor::OrbExtractor(int nfeatures, float scaleFactor, int nlevels, int iniThFAST, int minThFAST)
    : nfeatures(nfeatures),
      scaleFactor(scaleFactor),
      nlevels(nlevels),
      iniThFAST(iniThFAST),
      minThFAST(minThFAST),
      mNodeArena(kNodeBytesPerFeature * static_cast<std::size_t>(std::max(nfeatures, 1))) {
    PANO_ASSERT(nfeatures > 0 && nlevels > 0 && (nlevels == 1 || scaleFactor > 1.0f));

    mvScaleFactor.resize(nlevels);
    mvInvScaleFactor.resize(nlevels);
    mvScaleFactor[0] = 1.0f;
    for (int i = 1; i < nlevels; ++i) mvScaleFactor[i] = mvScaleFactor[i - 1] * scaleFactor;
    for (int i = 0; i < nlevels; ++i) mvInvScaleFactor[i] = 1.0f / mvScaleFactor[i];

    // Quotas shrink by 1 / scaleFactor from level to level; the last level takes the remainder.
    mnFeaturesPerLevel.resize(nlevels);
    const float factor = 1.0f / scaleFactor;
    float nDesiredFeaturesPerScale = nfeatures * (1 - factor) / (1 - static_cast<float>(std::pow(factor, nlevels)));
    int sumFeatures = 0;
    for (int level = 0; level < nlevels - 1; ++level) {
        mnFeaturesPerLevel[level] = cvRound(nDesiredFeaturesPerScale);
        sumFeatures += mnFeaturesPerLevel[level];
        nDesiredFeaturesPerScale *= factor;
    }
    mnFeaturesPerLevel[nlevels - 1] = std::max(nfeatures - sumFeatures, 0);

    for (int k = 0; k < kOrbPatternPoints; ++k) pattern.emplace_back(kOrbPattern31[k][0], kOrbPattern31[k][1]);

    // Half-widths of the circular patch per row, made symmetric under swapping rows and columns so
    // that the patch looks the same after a quarter turn.
    umax.resize(kHalfPatchSize + 1);
    const int vmax = cvFloor(kHalfPatchSize * std::sqrt(2.0) / 2 + 1);
    const int vmin = cvCeil(kHalfPatchSize * std::sqrt(2.0) / 2);
    for (int v = 0; v <= vmax; ++v)
        umax[v] = cvRound(std::sqrt(static_cast<double>(kHalfPatchSize * kHalfPatchSize - v * v)));
    for (int v = kHalfPatchSize, v0 = 0; v >= vmin; --v) {
        while (umax[v0] == umax[v0 + 1]) ++v0;
        umax[v] = v0;
        ++v0;
    }

    mvImagePyramid.resize(nlevels);
    mBlurBuffers.resize(nlevels);
    mAllKeypoints.resize(nlevels);
    mCandidates.reserve(10 * static_cast<std::size_t>(nfeatures));
}

void OrbExtractor::ComputePyramid(cv::Mat image) {
    for (int level = 0; level < nlevels; ++level) {
        const float scale = mvInvScaleFactor[level];
        const cv::Size size(cvRound(image.cols * scale), cvRound(image.rows * scale));
        cv::Mat& target = mvImagePyramid[level];
        if (level == 0)
            image.copyTo(target);
        else if (size.empty() || mvImagePyramid[level - 1].empty())
            target.release();  // the image is too small for this level
        else
            cv::resize(mvImagePyramid[level - 1], target, size, 0, 0, cv::INTER_LINEAR);
    }
}

void OrbExtractor::detect(cv::Mat image, std::vector<cv::Point2d>& points, cv::OutputArray descriptors) {
    PANO_ASSERT(image.type() == CV_8UC1 && !image.empty());
    points.clear();

    cv::Mat descriptorRows;
    if (descriptors.needed()) {
        descriptorRows = descriptors.getMat();
        PANO_ASSERT(descriptorRows.type() == CV_8UC1 && descriptorRows.cols == kDescriptorBytes &&
                    descriptorRows.rows >= nfeatures);
    }

    ComputePyramid(image);
    ComputeKeyPointsOctTree(mAllKeypoints);

    for (int level = 0; level < nlevels; ++level) {
        std::vector<cv::KeyPoint>& keypoints = mAllKeypoints[level];
        const int first = static_cast<int>(points.size());
        const int n = std::min(static_cast<int>(keypoints.size()), nfeatures - first);
        if (n <= 0) continue;
        keypoints.resize(n);

        if (!descriptorRows.empty()) {
            // The level is blurred "in place" through a second buffer of the same size: OpenCV's
            // in-place blur would copy the whole level into a fresh buffer on every frame.
            cv::Mat& levelImage = mvImagePyramid[level];
            cv::GaussianBlur(levelImage, mBlurBuffers[level], cv::Size(7, 7), 2, 2, cv::BORDER_REFLECT_101);
            std::swap(levelImage, mBlurBuffers[level]);
            cv::Mat rows = descriptorRows.rowRange(first, first + n);
            rows.setTo(0);
            for (int k = 0; k < n; ++k) describeKeyPoint(levelImage, keypoints[k], pattern.data(), rows.ptr<uchar>(k));
        }

        const float scale = mvScaleFactor[level];
        for (const cv::KeyPoint& kp : keypoints) points.emplace_back(kp.pt.x * scale, kp.pt.y * scale);
    }
}

}  // namespace Retail
