#pragma once

#include <map>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "frame/frame.h"

namespace Retail {

// Refines the absolute homographies of several frames at once, so that the point pairs each frame
// holds against its references agree. Minimised: the reprojection residuals (x, y per pair) of
// inverse(H of the reference) * H of the frame, over every frame's references, by OpenCV's
// Levenberg-Marquardt solver. Each frame's homography, normalised to entry (2,2) = 1, gives eight
// parameters; a reference outside the list keeps its own homography. The frames are never changed:
// the refined homographies are handed back in a map.
class HomographyOptimizor : public cv::LMSolver::Callback {
public:
    using Homographies = std::map<const Frame*, cv::Mat>;

    // Preconditions: frames is not empty and holds at least one point pair; frames outlives the
    // optimiser.
    explicit HomographyOptimizor(const std::vector<Frame*>& frames);

    // mParamNum x 1: the first eight entries of each frame's homography divided by its entry (2,2).
    cv::Mat getParam() const;
    // Hs = one 3x3 homography per frame from the next eight values of params, entry (2,2) = 1.
    void updateParam(const double* params, Homographies& Hs) const;
    // The frame that owns parameter index.
    const Frame* getFrameByParamIndex(int index) const;
    // errs (mErrNum values) = the residuals of params.
    void calcErr(const double* params, double* errs) const;
    // jac (mErrNum x mParamNum, row-major, zero-filled by the caller) = the central-difference
    // Jacobian. A column is evaluated only on the residual blocks its frame takes part in; params is
    // perturbed in place and holds its input values again on return.
    void calcJac(double* params, double* jac) const;
    bool compute(cv::InputArray param, cv::OutputArray err, cv::OutputArray J) const override;

    // Hs = the refined homography of every frame; returns the solver's result (the number of
    // iterations, negative when it stopped at its iteration limit).
    static int optimize(const std::vector<Frame*>& frames, Homographies& Hs);

    const std::vector<Frame*>& mFrames;
    int mErrNum;
    int mParamNum;
    double mStep;
    double mInvStep;

private:
    // Walks the residual blocks (frame, reference) in residual order; for the blocks that
    // `onlyFrame` takes part in (every block when it is null), writes their residuals through
    // store(residual index, value).
    template <typename Store>
    void forEachResidual(const Homographies& Hs, const Frame* onlyFrame, Store store) const;
};

}  // namespace Retail
