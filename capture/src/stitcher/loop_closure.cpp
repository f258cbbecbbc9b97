// Dense alignment of a new shot with its stored neighbours, and the pose corrections built on it:
// loop closure against the previous shot and the previous row, and the first row's drift taken out:
// spread over the row, or with a gyroscope read as the shelf's yaw.

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "optimizer/pose_optimizor.h"
#include "pano/invariant.h"
#include "stitcher/logger.h"
#include "stitcher/stitcher.h"
#include "utils/utils.h"

namespace Retail {

namespace {

// Below this the overlap of two outlines is too small for its corners to pin a pose: a tenth of
// the image.
constexpr double kMinOverlapFraction = 0.1;
// The plane's yaw is found by a secant through its current value and one this much further (radians).
constexpr double kPlaneYawProbe = 0.002;
// The row must span this many shooting distances along the plane before its distances tell the
// plane's yaw: the hand's tremor moves each shot by about 0.3 % of the distance, a slope of 0.5 degrees
// over a third of a frame width.
constexpr double kMinPlaneYawSpan = 1.0;
// A plane turned further than this from the first shot's view is not taken from a row's distances.
constexpr double kMaxPlaneYawDegrees = 10;
// A homography whose determinant is this close to 0 folds the image onto a line.
constexpr double kMinDeterminant = 1e-9;

bool isFiniteMatrix(const cv::Mat& H) {
    return !H.empty() && cv::checkRange(H);
}

// A warp an alignment may end at: finite and not singular.
bool isRegularWarp(const cv::Mat& H) {
    return isFiniteMatrix(H) && std::abs(cv::determinant(H)) > kMinDeterminant;
}

// H maps an image onto a plausible view: finite, not singular, a convex unmirrored outline.
bool isUsableHomography(const cv::Mat& H, const Camera& camera) {
    return isRegularWarp(H) && Utils::isValidHomography(H, camera);
}

}  // namespace

void Stitcher::trackByECC(Frame* current, Frame* reference, cv::Mat& H, double& ecc) {
    PANO_ASSERT(current->references.count(reference) == 0);
    cv::Mat Hh = Utils::findRelativeHomography(current->pose, reference->pose, *mHalfCamera, mPlanePose);
    ecc = mMatcher->matchByECC(reference, current, Hh);
    // An alignment that failed, or converged to a non-finite or singular warp, counts as failed.
    const bool usable = isRegularWarp(Hh);
    if (!usable) ecc = 0;
    if (!usable || !(ecc >= mConfig.minEcc)) {
        Hh = Utils::findRelativeHomography(current->pose, reference->pose, *mCamera, mPlanePose);
    } else {
        // Half-size pixels back to full size: H = S^-1 * Hh * S with S the (fractional) downscale.
        const double sx = static_cast<double>(mConfig.halfWidth) / mConfig.width;
        const double sy = static_cast<double>(mConfig.halfHeight) / mConfig.height;
        const cv::Matx33d S(sx, 0, 0, 0, sy, 0, 0, 0, 1);
        Hh = cv::Mat(S.inv() * cv::Matx33d(Hh) * S);
        // Then on the full-size images, kept only when it ends at a regular warp scoring at least minEcc.
        cv::Mat fine = Hh.clone();
        const double fineEcc = mMatcher->refineByECC(reference, current, fine);
        if (isRegularWarp(fine) && fineEcc >= mConfig.minEcc) {
            Hh = fine;
            ecc = fineEcc;
        }
    }
    H = Hh;
    simulateMatches(current->references[reference], H);
}

void Stitcher::simulateMatches(MatchedPointPair& matches, const cv::Mat& H) {
    matches.clear();
    const std::vector<cv::Point> A = mCamera->getCorners(nullptr);
    // Integer projection keeps even a non-finite H's corners finite (far outside the image).
    const bool isMatrix = H.rows == 3 && H.cols == 3 && H.type() == CV_64F;
    const cv::Mat h = isMatrix && !H.isContinuous() ? H.clone() : H;
    const std::vector<cv::Point> B = mCamera->getCorners(isMatrix ? h.ptr<double>() : nullptr);
    // A singular, non-finite or implausible H has no meaningful overlap: its corners stand for it.
    const bool usable = isMatrix && isUsableHomography(H, *mCamera);

    std::vector<cv::Point2f> overlap;
    const double area = usable ? cv::intersectConvexConvex(A, B, overlap, true) : 0;
    if (!usable || overlap.size() < 4 || area / mConfig.width / mConfig.height <= kMinOverlapFraction) {
        // The image corners and where H puts them.
        for (size_t k = 0; k < A.size(); ++k) matches.emplace_back(A[k], B[k]);
        return;
    }
    // The overlap's vertices, on whole pixels, and the points of the frame H carries onto them.
    const cv::Matx33d Hinv = cv::Matx33d(H).inv();
    for (const cv::Point2f& vertex : overlap) {
        const cv::Point p(cvRound(vertex.x), cvRound(vertex.y));
        cv::Point q;
        Utils::projectPoint(p, q, Hinv.val);
        matches.emplace_back(q, p);
    }
}

bool Stitcher::isAcceptedCorrection(const Frame& shot, const Pose& newPose, double& iou) const {
    iou = 0;
    for (const double v : newPose.mData)
        if (!std::isfinite(v)) return false;
    const cv::Mat H = Utils::findAbsoluteHomography(newPose, *mCamera, mPlanePose);
    iou = Utils::calcIoU(shot.corners, mCamera->getCorners(H.ptr<double>()));
    return iou >= mConfig.minLoopIoU;
}

bool Stitcher::loopClosure() {
    const auto logger = Logger::get();
    logger->info("Closing loop ...");
    PANO_ASSERT(mImageNumber > 1);
    Frame* current = mImages[mImageNumber - 1].get();
    PANO_ASSERT(current->references.empty() && !current->lastImage && !current->lastRow);

    Frame* lastImage = mImages[mImageNumber - 2].get();
    current->lastImage = lastImage;
    for (int i = 0; i < mImageNumber - 1 && !current->lastRow; ++i)
        if (mImages[i]->col == current->col && mImages[i]->row == current->row - 1) current->lastRow = mImages[i].get();
    Frame* lastRow = current->lastRow;

    trackByECC(current, lastImage, current->homographyToLastImage, current->eccLastImage);
    const bool okImage = current->eccLastImage >= mConfig.minEcc;
    if (okImage)
        logger->info("==> Match with last image (#{}), ECC = {:.3f}", lastImage->index, current->eccLastImage);
    else
        logger->warn("==> Failed to match with last image (#{}), ECC = {:.3f}", lastImage->index,
                     current->eccLastImage);

    bool okRow = false;
    if (lastRow && lastRow != lastImage) {
        trackByECC(current, lastRow, current->homographyToLastRow, current->eccLastRow);
        okRow = current->eccLastRow >= mConfig.minEcc;
        if (okRow)
            logger->info("==> Match with last row image (#{}), ECC = {:.3f}", lastRow->index, current->eccLastRow);
        else
            logger->warn("==> Failed to match with last row image (#{}), ECC = {:.3f}", lastRow->index,
                         current->eccLastRow);
    } else if (lastRow) {
        current->eccLastRow = current->eccLastImage;
        current->homographyToLastRow = current->homographyToLastImage.clone();
        simulateMatches(current->references[lastRow], current->homographyToLastRow);
    }

    std::vector<const cv::Mat*> references;
    std::vector<const MatchedPointPair*> pairs;
    if (lastRow && lastRow != lastImage) {
        // With a distinct row neighbour both alignments must hold (a good previous-image alignment
        // alone is then not used).
        if (okImage && okRow) {
            logger->info("==> Optimizing pose with both images ...");
            references = {&lastImage->homography, &lastRow->homography};
            pairs = {&current->references[lastImage], &current->references[lastRow]};
        }
    } else if (okImage) {
        logger->info("==> Optimizing pose with last image ...");
        references = {&lastImage->homography};
        pairs = {&current->references[lastImage]};
    }
    if (references.empty()) {
        logger->warn("==> Skip pose update due to invalid ECC");
        return false;
    }

    // With a gyroscope the yaw is the previous shot's plus the turn the gyroscope measured since:
    // in the few hundred pixels two shots share, a flat shelf shows a yaw only through a faint
    // perspective, which the fit would otherwise trade against the offset and the distance.
    Pose start;
    current->pose.copyTo(start);
    if (mConfig.hasGyroscope)
        start.r[0] = lastImage->pose.r[0] + Utils::deltaRadians(current->sensorPose.r[0], lastImage->sensorPose.r[0]);
    Pose pose;
    PoseOptimizor::optimize(start, pose, references, pairs, *mCamera, mPlanePose, mConfig.hasGyroscope, false);
    double iou = 0;
    if (!isAcceptedCorrection(*current, pose, iou)) {
        logger->warn("==> Invalid IoU ({:.3f})", iou);
        return false;
    }
    current->update(pose, *mCamera, mPlanePose, nullptr);
    logger->info("==> Updated pose with IoU = {:.3f}", iou);
    return true;
}

void Stitcher::globalCalibration() {
    if (mImageNumber <= 1) return;
    const Frame& first = *mImages[0];
    const Frame& latest = *mImages[mImageNumber - 1];
    if (latest.row >= 1 || (!mConfig.calibrateDistance && !mConfig.calibrateYaw)) return;

    const auto logger = Logger::get();
    logger->info("Global calibration ...");
    const double steps = mImageNumber - 1;
    const double dz = first.pose.t[2] - latest.pose.t[2];
    const double stepZ = dz / steps;
    logger->info("==> Delta z = {:.3f}, step z = {:.3f}", dz, stepZ);
    bool correctZ = mConfig.calibrateDistance;
    if (!(std::abs(stepZ) <= mConfig.maxDistanceStep)) {
        logger->warn("==> Skip distance calibration");
        correctZ = false;
    }
    const double dy = first.pose.r[0] - latest.pose.r[0];
    const double stepYaw = dy / steps;
    logger->info("==> Delta yaw = {:.3f}, step yaw = {:.3f}", dy, stepYaw);
    bool correctYaw = mConfig.calibrateYaw;
    if (!(std::abs(stepYaw) <= Utils::deg2rad(mConfig.maxYawStep))) {
        logger->warn("==> Skip yaw calibration");
        correctYaw = false;
    }
    if (!correctZ && !correctYaw) {
        logger->warn("==> Skip all calibration");
        return;
    }
    if (correctZ && mConfig.hasGyroscope && firstRowAligned() && firstRowSpan() >= kMinPlaneYawSpan) {
        calibratePlaneYaw();
        if (correctYaw) refitFirstRow(0, stepYaw, true);
    } else {
        refitFirstRow(correctZ ? stepZ : 0, correctYaw ? stepYaw : 0, false);
    }
}

void Stitcher::refitFirstRow(double stepZ, double stepYaw, bool fitDistance) {
    const auto logger = Logger::get();
    mImages[0]->update(mImages[0]->pose, *mCamera, mPlanePose, nullptr);
    for (int i = 1; i < mImageNumber; ++i) {
        Frame& shot = *mImages[i];
        Frame* previous = mImages[i - 1].get();
        const auto found = shot.references.find(previous);
        PANO_ASSERT(found != shot.references.end());
        Pose start;
        shot.pose.copyTo(start);
        start.t[2] += stepZ * i;
        start.r[0] += stepYaw * i;
        Pose pose;
        PoseOptimizor::optimize(start, pose, {&previous->homography}, {&found->second}, *mCamera, mPlanePose, true,
                                !fitDistance);
        // One bad refit must not corrupt a stored pose: the shot keeps its pose when the corrected
        // one is not finite or moves its outline too far. When the plane turns, the whole row
        // legitimately moves with it, the far end most: a refit is then kept while its outline
        // still overlaps the old one.
        double iou = 0;
        if (!isAcceptedCorrection(shot, pose, iou) && !(fitDistance && iou > 0)) {
            logger->warn("==> Keep pose of image #{} (IoU = {:.3f})", shot.index, iou);
            shot.update(shot.pose, *mCamera, mPlanePose, nullptr);
            continue;
        }
        shot.update(pose, *mCamera, mPlanePose, nullptr);
    }
}

bool Stitcher::firstRowAligned() const {
    for (int i = 1; i < mImageNumber; ++i)
        if (!(mImages[i]->eccLastImage >= mConfig.minEcc)) return false;
    return true;
}

double Stitcher::firstRowSpan() const {
    double low = mImages[0]->pose.t[0], high = low;
    for (int i = 1; i < mImageNumber; ++i) {
        low = std::min(low, mImages[i]->pose.t[0]);
        high = std::max(high, mImages[i]->pose.t[0]);
    }
    return high - low;
}

double Stitcher::firstRowDistanceSlope() const {
    double sx = 0, sz = 0, sxx = 0, sxz = 0;
    for (int i = 0; i < mImageNumber; ++i) {
        const double x = mImages[i]->pose.t[0], z = mImages[i]->pose.t[2];
        sx += x;
        sz += z;
        sxx += x * x;
        sxz += x * z;
    }
    const double n = mImageNumber;
    const double spread = sxx - sx * sx / n;
    return spread > 0 ? (sxz - sx * sz / n) / spread : 0;
}

void Stitcher::calibratePlaneYaw() {
    // Both slopes come from the row refitted under their yaw: the stored poses may have had their
    // distances spread instead.
    refitFirstRow(0, 0, true);
    const double slope = firstRowDistanceSlope();
    const double yaw = mPlanePose.r[0];
    mPlanePose.r[0] = yaw + kPlaneYawProbe;
    refitFirstRow(0, 0, true);
    const double probed = firstRowDistanceSlope();
    // The slope changes almost linearly with the plane's yaw: the secant through both gives its root.
    double corrected = yaw;
    if (std::abs(slope - probed) > 0) corrected = yaw + kPlaneYawProbe * slope / (slope - probed);
    const double limit = Utils::deg2rad(kMaxPlaneYawDegrees);
    if (!(std::abs(corrected) <= limit)) corrected = yaw;
    mPlanePose.r[0] = corrected;
    refitFirstRow(0, 0, true);
    Logger::get()->info("==> Plane yaw = {:.4f}", corrected);
}

}  // namespace Retail
