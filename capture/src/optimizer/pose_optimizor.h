#pragma once

#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "frame/frame.h"
#include "pose/camera.h"
#include "pose/pose.h"

namespace Retail {

// Refines the pose of one frame so that the homography its pose implies carries the frame's matched
// points onto their partners in one or more reference frames, whose homographies are held fixed.
// Minimised: the reprojection residuals (x, y per pair) of inverse(reference H) * H(pose) over all
// pairs, by OpenCV's Levenberg-Marquardt solver. The free values are t[0], t[1] and, unless fixed,
// the yaw r[0] and the distance t[2]; pitch and roll never move.
//
// An optimiser serves one solver at a time: compute writes the scratch vector mErrPlus.
class PoseOptimizor : public cv::LMSolver::Callback {
public:
    // Preconditions: at least one reference, one pair list per reference homography, every
    // homography 3x3 CV_64F, no empty pair list. The homographies are only read here (their
    // inverses are kept); the pair lists must outlive the optimiser.
    PoseOptimizor(const Pose& pose, const std::vector<const cv::Mat*>& referenceHomographies,
                  const std::vector<const MatchedPointPair*>& matchedPointPairs, const Camera& camera,
                  const Pose& planePose, bool fixYaw, bool fixZ);

    // The free values of the starting pose: r[0] (unless fixYaw), t[2] (unless fixZ), t[0], t[1].
    cv::Mat pose2params() const;
    // pose = the starting pose with the free values taken from params.
    void params2pose(const double* params, Pose& pose) const;
    // err (mErrNum doubles, written in place) = the residuals of params.
    void calcError(const cv::Mat& params, cv::Mat& err) const;
    // Residuals and, when J is requested, their central-difference Jacobian. Always true.
    bool compute(cv::InputArray param, cv::OutputArray err, cv::OutputArray J) const override;

    // Writes the refined pose into result (all six values) and returns the solver's result: the
    // number of iterations, negative when it stopped at its iteration limit.
    static int optimize(const Pose& pose, Pose& result, const std::vector<const cv::Mat*>& referenceHomographies,
                        const std::vector<const MatchedPointPair*>& matchedPointPairs, const Camera& camera,
                        const Pose& planePose, bool fixYaw, bool fixZ);

    const Pose& mPose;
    const Camera& mCamera;
    bool mFixYaw;
    bool mFixZ;
    const Pose& mPlanePose;
    const std::vector<const MatchedPointPair*>& mMatchedPointPairs;
    std::vector<cv::Mat> mInvReferenceHomographies;
    int mErrNum;
    int mParamNum;
    mutable cv::Mat mErrPlus;
    double mStep;
    double mInvStep;
};

}  // namespace Retail
