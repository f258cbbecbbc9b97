/*
 * Refines a group of homographies together by nonlinear least squares. optimize() flattens them
 * into one vector with getParam(), lets OpenCV's solver call compute() with trial vectors, and
 * turns the final vector back into matrices with updateParam(). Residuals and derivatives both
 * come from forEachResidual(), so their rows share one order.
 */
#include "optimizer/homography_optimizor.h"

#include "pano/invariant.h"
#include "utils/utils.h"

namespace Retail {

namespace {

// A homography has nine entries but its scale is free, so fixing the last at 1 leaves eight.
constexpr int kParamsPerFrame = 8;

}  // namespace

HomographyOptimizor::HomographyOptimizor(const std::vector<Frame*>& frames)
    : mFrames(frames),
      mErrNum(0),
      mParamNum(kParamsPerFrame * static_cast<int>(frames.size())),
      mStep(0.001),
      mInvStep(1 / mStep) {
    size_t pairs = 0;
    for (const Frame* frame : mFrames)
        for (const auto& reference : frame->references) pairs += reference.second.size();
    // Each pair gives an x and a y residual: 15 pairs make 30 rows. The count is taken once, so
    // the pair lists must not change size while the object is in use; forEachResidual() asserts
    // that it ends on this number.
    mErrNum = static_cast<int>(2 * pairs);
    PANO_ASSERT(mParamNum > 0 && mErrNum > 0);
}

cv::Mat HomographyOptimizor::getParam() const {
    cv::Mat params(mParamNum, 1, CV_64F);
    double* p = params.ptr<double>();
    for (const Frame* frame : mFrames) {
        PANO_ASSERT(frame->homography.type() == CV_64F && frame->homography.total() == 9 &&
                      frame->homography.isContinuous());
        const double* h = frame->homography.ptr<double>();
        for (int k = 0; k < kParamsPerFrame; ++k) *p++ = h[k] / h[8];
    }
    return params;
}

void HomographyOptimizor::updateParam(const double* params, Homographies& Hs) const {
    Hs.clear();
    for (const Frame* frame : mFrames) {
        // Each frame needs its own new matrix: assigning a cv::Mat shares its buffer, so one H
        // reused across the loop would give the map entries the last frame's values.
        cv::Mat H(3, 3, CV_64F);
        double* h = H.ptr<double>();
        for (int k = 0; k < kParamsPerFrame; ++k) h[k] = *params++;
        h[8] = 1;
        Hs[frame] = H;
    }
}

const Frame* HomographyOptimizor::getFrameByParamIndex(int index) const {
    PANO_ASSERT(index >= 0 && index < mParamNum);
    // Parameters lie in blocks of eight per frame: index 19 gives 19 / 8 = 2, the third frame.
    return mFrames[index / kParamsPerFrame];
}

template <typename Store>
void HomographyOptimizor::forEachResidual(const Homographies& Hs, const Frame* onlyFrame, Store store) const {
    int index = 0;
    for (const Frame* frame : mFrames) {
        const auto own = Hs.find(frame);
        PANO_ASSERT(own != Hs.end());
        for (const auto& [reference, pairs] : frame->references) {
            const int blockSize = 2 * static_cast<int>(pairs.size());
            // A parameter moves only the residuals of blocks where its frame is on either side.
            // Skipped blocks still advance index, so later residuals keep their rows.
            if (onlyFrame && frame != onlyFrame && reference != onlyFrame) {
                index += blockSize;
                continue;
            }
            // A reference outside the optimised frames keeps its own homography.
            const auto optimised = Hs.find(reference);
            const cv::Mat& referenceH = optimised != Hs.end() ? optimised->second : reference->homography;
            cv::Matx33d inverse;
            cv::invert(referenceH, inverse, cv::DECOMP_LU);
            // M carries points of the frame into the reference.
            const cv::Matx33d M = inverse * cv::Matx33d(own->second);
            for (const auto& [p, q] : pairs) {
                cv::Point2d mapped;
                Utils::projectPoint(p, mapped, M.val);
                store(index, mapped.x - q.x);
                store(index + 1, mapped.y - q.y);
                index += 2;
            }
        }
    }
    PANO_ASSERT(index == mErrNum);
}

void HomographyOptimizor::calcErr(const double* params, double* errs) const {
    Homographies Hs;
    updateParam(params, Hs);
    forEachResidual(Hs, nullptr, [errs](int i, double value) { errs[i] = value; });
}

// Each column takes two walks over the same rows: the first parks the residuals at x - step/2 in
// the column itself, the second replaces them with the difference times mInvStep. For x = 2 the
// two points are 1.9995 and 2.0005, and the factor is 1000.
void HomographyOptimizor::calcJac(double* params, double* jac) const {
    Homographies Hs;
    for (int j = 0; j < mParamNum; ++j) {
        const double x = params[j];
        const Frame* updatedFrame = getFrameByParamIndex(j);
        double* column = jac + j;
        const int stride = mParamNum;

        params[j] = x - 0.5 * mStep;
        updateParam(params, Hs);
        forEachResidual(Hs, updatedFrame, [column, stride](int i, double value) { column[i * stride] = value; });

        params[j] = x + 0.5 * mStep;
        updateParam(params, Hs);
        forEachResidual(Hs, updatedFrame, [column, stride, this](int i, double value) {
            column[i * stride] = (value - column[i * stride]) * mInvStep;
        });

        params[j] = x;
    }
}

bool HomographyOptimizor::compute(cv::InputArray param, cv::OutputArray err, cv::OutputArray J) const {
    // calcJac perturbs its parameters in place: give it a copy, not the solver's vector.
    cv::Mat x = param.getMat().clone();
    err.create(mErrNum, 1, CV_64F);
    cv::Mat e = err.getMat();
    PANO_ASSERT(e.isContinuous());
    calcErr(x.ptr<double>(), e.ptr<double>());
    if (J.needed()) {
        J.create(mErrNum, mParamNum, CV_64F);
        cv::Mat jac = J.getMat();
        PANO_ASSERT(jac.isContinuous());
        // calcJac() leaves the rows of unaffected blocks untouched, and create() does not clear
        // them.
        jac.setTo(0);
        calcJac(x.ptr<double>(), jac.ptr<double>());
    }
    return true;
}

int HomographyOptimizor::optimize(const std::vector<Frame*>& frames, Homographies& Hs) {
    const cv::Ptr<HomographyOptimizor> callback = cv::makePtr<HomographyOptimizor>(frames);
    cv::Mat x = callback->getParam();
    const cv::Ptr<cv::LMSolver> solver = cv::LMSolver::create(callback, 100);
    // run() updates x in place, and Hs is filled from it even when the limit of 100 iterations was
    // reached.
    const int result = solver->run(x);
    callback->updateParam(x.ptr<double>(), Hs);
    return result;
}

}  // namespace Retail
