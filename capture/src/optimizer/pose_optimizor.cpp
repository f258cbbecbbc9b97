/*
 * Refines one camera pose so that its frame's points land on their matches in fixed reference
 * frames. optimize() packs the free pose components into a short vector, OpenCV's
 * Levenberg-Marquardt solver calls compute() with trial vectors, and the final vector is unpacked
 * into the result. For each trial, calcError() derives the frame's homography from the candidate
 * pose, the camera and the plane pose.
 */
#include "optimizer/pose_optimizor.h"

#include "pano/invariant.h"
#include "utils/utils.h"

namespace Retail {

namespace {

// At most r[0], t[2], t[0], t[1].
constexpr int kMaxParams = 4;

int countPairs(const std::vector<const MatchedPointPair*>& matchedPointPairs) {
    size_t total = 0;
    for (const MatchedPointPair* pairs : matchedPointPairs) total += pairs->size();
    return static_cast<int>(total);
}

}  // namespace

// t[0] and t[1] are always free; r[0] and t[2] join them unless fixed, which gives two to four
// parameters.
PoseOptimizor::PoseOptimizor(const Pose& pose, const std::vector<const cv::Mat*>& referenceHomographies,
                             const std::vector<const MatchedPointPair*>& matchedPointPairs, const Camera& camera,
                             const Pose& planePose, bool fixYaw, bool fixZ)
    : mPose(pose),
      mCamera(camera),
      mFixYaw(fixYaw),
      mFixZ(fixZ),
      mPlanePose(planePose),
      mMatchedPointPairs(matchedPointPairs),
      mErrNum(0),
      mParamNum(2 + (fixYaw ? 0 : 1) + (fixZ ? 0 : 1)),
      mStep(0.001),
      mInvStep(1 / mStep) {
    PANO_ASSERT(!referenceHomographies.empty() && referenceHomographies.size() == matchedPointPairs.size());
    mInvReferenceHomographies.reserve(referenceHomographies.size());
    for (size_t j = 0; j < referenceHomographies.size(); ++j) {
        const cv::Mat& H = *referenceHomographies[j];
        PANO_ASSERT(H.type() == CV_64F && H.rows == 3 && H.cols == 3);
        PANO_ASSERT(!matchedPointPairs[j]->empty());
        cv::Mat inverse;
        // The references do not move during the search, so each is inverted once here instead of
        // at each evaluation.
        cv::invert(H, inverse, cv::DECOMP_LU);
        mInvReferenceHomographies.push_back(inverse);
    }
    mErrNum = 2 * countPairs(matchedPointPairs);
    // Scratch for the residuals at x + step/2. compute() writes to it despite being const, so one
    // object must not run compute() on two threads at once.
    mErrPlus.create(mErrNum, 1, CV_64F);
}

// The order r[0], t[2], t[0], t[1], with fixed ones left out, must match params2pose(). With only
// fixYaw set the vector is t[2], t[0], t[1].
cv::Mat PoseOptimizor::pose2params() const {
    cv::Mat params(mParamNum, 1, CV_64F);
    double* p = params.ptr<double>();
    if (!mFixYaw) *p++ = mPose.r[0];
    if (!mFixZ) *p++ = mPose.t[2];
    *p++ = mPose.t[0];
    *p = mPose.t[1];
    return params;
}

void PoseOptimizor::params2pose(const double* params, Pose& pose) const {
    // Copying the initial pose first keeps the components outside the vector, fixed ones included,
    // at their given values.
    mPose.copyTo(pose);
    if (!mFixYaw) pose.r[0] = *params++;
    if (!mFixZ) pose.t[2] = *params++;
    pose.t[0] = *params++;
    pose.t[1] = *params;
}

// `err` must already hold mErrNum contiguous doubles, because the residuals are written through a
// raw pointer: reference by reference, pair by pair, x before y.
void PoseOptimizor::calcError(const cv::Mat& params, cv::Mat& err) const {
    Pose candidate;
    params2pose(params.ptr<double>(), candidate);
    const cv::Matx33d H(Utils::findAbsoluteHomography(candidate, mCamera, mPlanePose));

    double* e = err.ptr<double>();
    int ei = 0;
    for (size_t j = 0; j < mInvReferenceHomographies.size(); ++j) {
        // M carries points of the frame being optimised into reference j.
        const cv::Matx33d M = cv::Matx33d(mInvReferenceHomographies[j]) * H;
        for (const auto& [p, q] : *mMatchedPointPairs[j]) {
            cv::Point2d mapped;
            Utils::projectPoint(p, mapped, M.val);
            e[ei] = mapped.x - q.x;
            e[ei + 1] = mapped.y - q.y;
            ei += 2;
        }
    }
    PANO_ASSERT(ei == mErrNum);
}

bool PoseOptimizor::compute(cv::InputArray param, cv::OutputArray err, cv::OutputArray J) const {
    // The solver's vector is perturbed in a copy, so the solver never sees it change.
    double values[kMaxParams];
    cv::Mat x(mParamNum, 1, CV_64F, values);
    // x already has the size and type of the solver's vector, so copyTo() fills the stack array
    // instead of allocating.
    param.getMat().copyTo(x);
    double* xs = x.ptr<double>();

    err.create(mErrNum, 1, CV_64F);
    cv::Mat e = err.getMat();
    if (J.needed()) {
        // Central differences: column i = (err(x + step/2) - err(x - step/2)) / step.
        J.create(mErrNum, mParamNum, CV_64F);
        cv::Mat jac = J.getMat();
        const double* plus = mErrPlus.ptr<double>();
        const double* minus = e.ptr<double>();
        for (int i = 0; i < mParamNum; ++i) {
            const double v = xs[i];
            xs[i] = v + 0.5 * mStep;
            calcError(x, mErrPlus);
            xs[i] = v - 0.5 * mStep;
            calcError(x, e);
            // With mInvStep at 1000, residuals of 5.002 and 5.000 give a derivative of 2.
            for (int r = 0; r < mErrNum; ++r) jac.at<double>(r, i) = (plus[r] - minus[r]) * mInvStep;
            xs[i] = v;
        }
    }
    // This evaluation must come last: e served as scratch above and still holds the residuals for
    // the last parameter's minus step.
    calcError(x, e);
    return true;
}

int PoseOptimizor::optimize(const Pose& pose, Pose& result, const std::vector<const cv::Mat*>& referenceHomographies,
                            const std::vector<const MatchedPointPair*>& matchedPointPairs, const Camera& camera,
                            const Pose& planePose, bool fixYaw, bool fixZ) {
    const cv::Ptr<PoseOptimizor> callback =
        cv::makePtr<PoseOptimizor>(pose, referenceHomographies, matchedPointPairs, camera, planePose, fixYaw, fixZ);
    cv::Mat x = callback->pose2params();
    const cv::Ptr<cv::LMSolver> solver = cv::LMSolver::create(callback, 100);
    // run() refines x in place, so the pose is unpacked from it afterwards, whatever count is
    // returned.
    const int iterations = solver->run(x);
    callback->params2pose(x.ptr<double>(), result);
    return iterations;
}

}  // namespace Retail
