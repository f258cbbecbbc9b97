#include <opencv2/video/tracking.hpp>

#include "featurematcher/feature_matcher.h"
#include "pano/invariant.h"

namespace Retail {

namespace {

constexpr int kGaussFiltSize = 5;

// Maximises the enhanced correlation coefficient between the template and the input over homographies,
// starting from H.
double alignByECC(const cv::Mat& templateImage, const cv::Mat& inputImage, int gaussFiltSize, const StitchConfig& config,
                  cv::Mat& H) {
    PANO_ASSERT(!H.empty());
    // OpenCV throws when the correlation cannot improve (images that do not overlap under H, or
    // that hold no texture) and on input it cannot use; every such failure is a failed alignment,
    // never an error that may leave the engine.
    try {
        H.convertTo(H, CV_32F);
        const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, config.eccIterations,
                                        config.eccEpsilon);
        const double ecc = cv::findTransformECC(templateImage, inputImage, H, cv::MOTION_HOMOGRAPHY, criteria,
                                                cv::noArray(), gaussFiltSize);
        H.convertTo(H, CV_64F);
        return ecc;
    } catch (...) {
        H.release();
        return 0;
    }
}

}  // namespace

double FeatureMatcher::matchByECC(Frame* reference, Frame* current, cv::Mat& H) {
    return alignByECC(current->halfGray, reference->halfGray, kGaussFiltSize, *mConfig, H);
}

double FeatureMatcher::refineByECC(Frame* reference, Frame* current, cv::Mat& H) {
    return alignByECC(current->gray, reference->gray, 1, *mConfig, H);
}

}  // namespace Retail
