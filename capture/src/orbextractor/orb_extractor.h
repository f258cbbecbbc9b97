#pragma once

#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "orbextractor/extractor_node.h"
#include "orbextractor/fast_score_map.h"
#include "orbextractor/node_arena.h"

namespace Retail {

// Finds up to nfeatures ORB keypoints in a grey image and describes each with a 32-byte rotated
// BRIEF descriptor. The keypoints are spread evenly: FAST corners are searched cell by cell on each
// pyramid level, with a lower threshold in cells where the first finds nothing, and a quadtree
// keeps the strongest corner of each leaf until the level's quota is reached. The cells of a level
// all read one map of FAST scores computed once for the level.
class OrbExtractor {
public:
    OrbExtractor(int nfeatures, float scaleFactor, int nlevels, int iniThFAST, int minThFAST);

    // Clears points and appends the keypoint positions in pixels of image, level 0 first. When
    // descriptors is given it must be an 8-bit matrix of at least nfeatures rows of 32 bytes; row k
    // receives the descriptor of point k and the rows past the last point are left untouched.
    void detect(cv::Mat image, std::vector<cv::Point2d>& points, cv::OutputArray descriptors);

    // The steps of detect.
    void ComputePyramid(cv::Mat image);
    void ComputeKeyPointsOctTree(std::vector<std::vector<cv::KeyPoint>>& allKeypoints);
    std::vector<cv::KeyPoint> DistributeOctTree(const std::vector<cv::KeyPoint>& vToDistributeKeys, int minX, int maxX,
                                                int minY, int maxY, int N, int level);

    const std::vector<int>& featuresPerLevel() const { return mnFeaturesPerLevel; }
    const std::vector<int>& umaxTable() const { return umax; }
    const std::vector<float>& scaleFactors() const { return mvScaleFactor; }
    const std::vector<cv::Mat>& imagePyramid() const { return mvImagePyramid; }

private:
    std::vector<cv::KeyPoint> distributeInto(std::pmr::memory_resource& memory,
                                             const std::vector<cv::KeyPoint>& vToDistributeKeys, int minX, int maxX,
                                             int minY, int maxY, int N);
    void computeOrientations(std::vector<std::vector<cv::KeyPoint>>& allKeypoints) const;

    std::vector<cv::Point> pattern;
    std::vector<cv::Mat> mvImagePyramid;
    int nfeatures;
    float scaleFactor;
    int nlevels;
    int iniThFAST;
    int minThFAST;
    std::vector<int> mnFeaturesPerLevel;
    std::vector<int> umax;
    std::vector<float> mvScaleFactor;
    std::vector<float> mvInvScaleFactor;

    // Working storage kept between calls. mBlurBuffers holds, per level, the buffer the level's
    // blurred image is written to; it is swapped with the level.
    std::vector<cv::Mat> mBlurBuffers;
    std::vector<std::vector<cv::KeyPoint>> mAllKeypoints;
    std::vector<cv::KeyPoint> mCandidates;
    std::vector<cv::KeyPoint> mCellKeys;
    FastScoreMap mScoreMap;
    NodeArena mNodeArena;
    std::vector<std::pair<int, ExtractorNode*>> mSizeAndPointerToNode;
    std::vector<std::pair<int, ExtractorNode*>> mPrevSizeAndPointerToNode;
};

}  // namespace Retail
