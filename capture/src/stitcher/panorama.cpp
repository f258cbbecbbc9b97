// Drawing the stored shots: the whole panorama fitted into its canvas, and the close-up of the
// latest shot with its neighbours. Both are redrawn from scratch after every added or deleted shot.

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "pano/invariant.h"
#include "stitcher/canvas_warp.h"
#include "stitcher/logger.h"
#include "stitcher/stitcher.h"
#include "utils/utils.h"

namespace Retail {

namespace {

const cv::Scalar kOutlineColour(0, 255, 0);  // B, G, R
constexpr double kCloseUpScale = 0.6;        // the latest shot fills 60 % of the close-up
constexpr double kMinCloseUpOverlap = 0.1;   // free mode: IoU with the canvas for a shot to be drawn

// In floating point: outlines reach 2^28 px, and cv::Rect::area() overflows int beyond 46 340 px a side.
double area(const cv::Rect& r) {
    return static_cast<double>(r.width) * r.height;
}

}  // namespace

cv::Rect Stitcher::calcRoi(const cv::Mat& H) {
    PANO_ASSERT(mConfig.useFreeMode);
    std::vector<cv::Point> points;
    points.reserve(static_cast<size_t>(4 * mImageNumber));
    for (int i = 0; i < mImageNumber; ++i) {
        const cv::Mat& placement = mImages[i]->homographyOfPano;
        const cv::Mat G = H.empty() ? placement : cv::Mat(cv::Matx33d(H) * cv::Matx33d(placement));
        if (!Utils::isValidHomography(G, *mCamera)) return cv::Rect(0, 0, 0, 0);
        for (const cv::Point& p : mCamera->getCorners(G.ptr<double>())) points.push_back(p);
    }
    return cv::boundingRect(points);
}

void Stitcher::adjustPov() {
    PANO_ASSERT(mConfig.useFreeMode);
    cv::Mat identity;
    Utils::setToIdentity(identity);
    cv::Mat best;
    cv::Rect bestRoi = calcRoi(identity);
    for (int i = 0; i < mImageNumber; ++i) {
        const Frame& shot = *mImages[i];
        PANO_ASSERT(!shot.homography.empty() && !shot.homographyOfPano.empty());
        // The view of shot i's sensor pose, seen from its chained placement.
        const cv::Mat M(cv::Matx33d(shot.homography) * cv::Matx33d(shot.homographyOfPano).inv());
        const cv::Rect roi = calcRoi(M);
        if (roi.width >= 1 && roi.height >= 1 && area(roi) < area(bestRoi)) {
            best = M;
            bestRoi = roi;
        }
    }
    if (best.empty()) return;
    for (int i = 0; i < mImageNumber; ++i) {
        cv::Mat& placement = mImages[i]->homographyOfPano;
        placement = cv::Mat(cv::Matx33d(best) * cv::Matx33d(placement));
    }
}

void Stitcher::updatePano() {
    if (mConfig.useFreeMode && mConfig.autoAdjustPov) adjustPov();
    paintPano();
}

void Stitcher::paintPano() {
    PANO_ASSERT(mImageNumber > 0);
    cv::Rect roi;
    if (mConfig.useFreeMode) {
        roi = calcRoi(cv::Mat());
    } else {
        std::vector<cv::Point> corners;
        for (int i = 0; i < mImageNumber; ++i)
            corners.insert(corners.end(), mImages[i]->corners.begin(), mImages[i]->corners.end());
        roi = cv::boundingRect(corners);
    }
    mPano.setTo(cv::Scalar::all(0));
    if (roi.width < 1 || roi.height < 1) {
        // A shot without a plausible placement: the layout has no size to fit.
        Logger::get()->warn("==> Empty panorama layout");
        return;
    }

    // Fit the layout into the canvas and centre it; the scale in floating point (1080 / 1500 is 0
    // in integers).
    const double s = std::min(static_cast<double>(mPano.cols) / roi.width, static_cast<double>(mPano.rows) / roi.height);
    const cv::Matx33d A(s, 0, (mPano.cols - roi.width * s) / 2 - roi.x * s, 0, s,
                        (mPano.rows - roi.height * s) / 2 - roi.y * s, 0, 0, 1);
    std::vector<CanvasShot> shots;
    shots.reserve(static_cast<size_t>(mImageNumber));
    for (int i = 0; i < mImageNumber; ++i) {
        const Frame& shot = *mImages[i];
        const cv::Mat& placement = mConfig.useFreeMode ? shot.homographyOfPano : shot.homography;
        shots.push_back({&shot.image, A * cv::Matx33d(placement)});
    }
    paintShots(shots, mPano);
}

void Stitcher::updatePanoRoi() {
    PANO_ASSERT(mImageNumber > 0);
    const double cx = mCamera->cx, cy = mCamera->cy;
    const double s = kCloseUpScale * std::min(mPanoRoi.cols / (2 * cx), mPanoRoi.rows / (2 * cy));
    const cv::Matx33d A(s, 0, mPanoRoi.cols / 2.0 - s * cx, 0, s, mPanoRoi.rows / 2.0 - s * cy, 0, 0, 1);
    mPanoRoi.setTo(cv::Scalar::all(0));

    const Frame& latest = *mImages[mImageNumber - 1];
    std::vector<CanvasShot> shots;
    if (mConfig.useFreeMode) {
        const cv::Matx33d C = A * cv::Matx33d(latest.homographyOfPano).inv();
        const std::vector<cv::Point> canvas = {
            {0, 0}, {mPanoRoi.cols, 0}, {mPanoRoi.cols, mPanoRoi.rows}, {0, mPanoRoi.rows}};
        for (int i = 0; i < mImageNumber - 1; ++i) {
            const Frame& shot = *mImages[i];
            const cv::Mat D(C * cv::Matx33d(shot.homographyOfPano));
            if (!Utils::isValidHomography(D, *mCamera)) continue;
            if (!(Utils::calcIoU(canvas, mCamera->getCorners(D.ptr<double>())) >= kMinCloseUpOverlap)) continue;
            shots.push_back({&shot.image, cv::Matx33d(D)});
        }
    } else {
        // The neighbours placed by their ECC alignment with the latest shot where one exists, by
        // their poses otherwise.
        const cv::Matx33d H = cv::Matx33d(latest.homography);
        const cv::Matx33d C = A * H.inv();
        const Frame* previous = latest.lastImage;
        const Frame* above = latest.lastRow;
        if (previous && previous->lastRow) {
            const Frame& diagonal = *previous->lastRow;
            const bool aligned = !latest.homographyToLastImage.empty() && !previous->homographyToLastRow.empty();
            const cv::Matx33d M = aligned ? C * H * cv::Matx33d(latest.homographyToLastImage).inv() *
                                                cv::Matx33d(previous->homographyToLastRow).inv()
                                          : C * cv::Matx33d(diagonal.homography);
            shots.push_back({&diagonal.image, M});
        }
        if (previous) {
            const cv::Matx33d M = latest.homographyToLastImage.empty()
                                      ? C * cv::Matx33d(previous->homography)
                                      : C * H * cv::Matx33d(latest.homographyToLastImage).inv();
            shots.push_back({&previous->image, M});
        }
        if (above) {
            const cv::Matx33d M = latest.homographyToLastRow.empty() ? C * cv::Matx33d(above->homography)
                                                                     : C * H * cv::Matx33d(latest.homographyToLastRow).inv();
            shots.push_back({&above->image, M});
        }
    }
    shots.push_back({&latest.image, A});
    paintShots(shots, mPanoRoi);

    const std::vector<cv::Point> outline = mCamera->getCorners(A.val);
    cv::polylines(mPanoRoi, outline, true, kOutlineColour, static_cast<int>(mPanoRoi.cols * 0.005), cv::LINE_8);
}

}  // namespace Retail
