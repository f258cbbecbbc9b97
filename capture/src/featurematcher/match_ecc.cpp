#include <opencv2/video/tracking.hpp>

#include "featurematcher/feature_matcher.h"
#include "pano/invariant.h"

namespace Retail {

namespace {

constexpr int kGaussFiltSize = 5;

}  // namespace

// Maximises the enhanced correlation coefficient between current's half-size grey image (the
// template) and reference's (the input) over homographies, starting from H.
double FeatureMatcher::matchByECC(Frame* reference, Frame* current, cv::Mat& H) {
    PANO_ASSERT(!H.empty());
    // OpenCV throws when the correlation cannot improve (images that do not overlap under H, or
    // that hold no texture) and on input it cannot use; every such failure is a failed alignment,
    // never an error that may leave the engine.
    try {
        H.convertTo(H, CV_32F);
        const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, mConfig->eccIterations,
                                        mConfig->eccEpsilon);
        const double ecc = cv::findTransformECC(current->halfGray, reference->halfGray, H, cv::MOTION_HOMOGRAPHY,
                                                criteria, cv::noArray(), kGaussFiltSize);
        H.convertTo(H, CV_64F);
        return ecc;
    } catch (...) {
        H.release();
        return 0;
    }
}

}  // namespace Retail
