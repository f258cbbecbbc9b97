// The feature step of the tracking front end, and its frame-rate benchmark.

#include <cfloat>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pano/invariant.h"
#include "stitcher/preview_reduction.h"
#include "stitcher/stitcher.h"

namespace Retail {

void Stitcher::warpLuma(Frame* frame, const uint8_t* data) {
    // The landscape luma plane (previewWidth rows of previewHeight pixels) is turned 90 degrees
    // clockwise and reduced into the portrait tracking image, every tracking pixel the mean of the
    // preview pixels it covers. The configuration guarantees the same aspect ratio; the scaled side
    // is rounded rather than truncated because scale is inexact (240 / 924 * 1232 comes out just
    // below 320).
    const double scale = static_cast<double>(mConfig.width) / mConfig.previewWidth;
    PANO_ASSERT(std::lround(scale * mConfig.previewHeight) == mConfig.height);
    const cv::Mat luma(mConfig.previewWidth, mConfig.previewHeight, CV_8UC1, const_cast<uint8_t*>(data));
    reducePreview(luma, mReducedLuma, frame->gray, cv::Size(mConfig.width, mConfig.height));
}

void Stitcher::extractORB(Frame* frame, const uint8_t* data) {
    if (data) warpLuma(frame, data);
    mExtractor->detect(frame->gray, frame->keypoints, frame->descriptors);
    mMatcher->updateIndsOnMap(frame->keypoints, frame->grid);
}

double Stitcher::evaluateFPS(const std::string& imagePath) {
    // The benchmark runs on the engine's current frame and extractor, which exist only between init
    // and free; the application may call it at any time.
    if (!mSdkInitialized) return 0;
    cv::Mat image;
    try {
        image = cv::imread(imagePath, cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception&) {
        return 0;  // the decoder refuses the file, e.g. a header that declares too many pixels
    }
    if (image.empty()) return 0;

    constexpr int kPasses = 11;  // pass 0 warms up and is not timed
    cv::TickMeter timer;
    for (int pass = 0; pass < kPasses; ++pass) {
        if (pass > 0) timer.start();
        mCurrentFrame->reset();
        cv::resize(image, mCurrentFrame->gray, cv::Size(mConfig.width, mConfig.height), 0, 0, cv::INTER_LINEAR);
        extractORB(mCurrentFrame.get(), nullptr);
        if (pass > 0) timer.stop();
    }
    const double seconds = timer.getTimeSec();
    return seconds < DBL_EPSILON ? 0 : (kPasses - 1) / seconds;
}

}  // namespace Retail
