// The per-frame tracking loop: pose from ORB matches, guidance checks, the hold on target and the
// automatic shot, and the status array the application draws its overlay from.

#include <cmath>
#include <cstring>
#include <string>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "optimizer/pose_optimizor.h"
#include "pano/invariant.h"
#include "stitcher/logger.h"
#include "stitcher/stitcher.h"
#include "utils/utils.h"

namespace Retail {

namespace {

constexpr int kRecordEvery = 30;            // recordMode saves every 30th frame
constexpr int kRecordFrames = 300;          // and refuses frames from the 300th on
constexpr double kMaxBlindYaw = 5.0;        // degrees: the yaw a reference lends without a gyroscope
constexpr double kMaxDistanceChange = 0.5;  // |t[2]| a tracked pose may reach

// A pose the optimiser may hand back when the matches are degenerate (collinear points) or the
// distance runs away (t[2] -> 1 makes the model singular): values that are not finite, a distance
// change of half the shooting distance or more, or a view that no longer maps the image onto a
// plausible outline. Such a pose would feed NaN corners, overlaps and planner positions.
bool isPlausiblePose(const Pose& pose, const Camera& camera, const Pose& planePose) {
    for (double v : pose.mData)
        if (!std::isfinite(v)) return false;
    if (!(std::abs(pose.t[2]) < kMaxDistanceChange)) return false;
    return Utils::isValidHomography(Utils::findAbsoluteHomography(pose, camera, planePose), camera);
}

// Free mode measures only progress along the line of travel: the frame centre c with its other
// coordinate taken from the target t. Without a direction c stays as it is.
cv::Point onLineOfTravel(cv::Point c, int direction, const cv::Point& t) {
    if (direction == PathPlanner::kLeft || direction == PathPlanner::kRight) c.y = t.y;
    if (direction == PathPlanner::kUp || direction == PathPlanner::kDown) c.x = t.x;
    return c;
}

}  // namespace

StitchError Stitcher::track(const uint8_t* data) {
    if (!mSdkInitialized || !mTaskStarted) return StitchError::SdkNotInitialized;
    PANO_ASSERT(data);
    Frame& current = *mCurrentFrame;
    current.reset();
    current.frameId = mFrameCount++;
    if (mImageNumber >= mConfig.maxImageNum) return onShootingFailure(StitchError::ExceedMaxImageNumber);

    const StitchError sensorStatus = mTracker->update(&current);
    if (mConfig.recordMode) return record(data);
    if (sensorStatus != StitchError::Ok) return onTrackingFailure(sensorStatus);

    extractORB(&current, data);
    if (static_cast<int>(current.keypoints.size()) < mConfig.minFeatureNum)
        return onTrackingFailure(StitchError::TooFewFeatures);

    if (mLastFrame->tracked || mImageNumber > 0) {
        Frame* reference = mLastFrame->tracked ? mLastFrame.get() : mImages[mImageNumber - 1].get();
        current.tracked = trackByORB(&current, reference);
        if (current.tracked) {
            mLostTimer.reset();
        } else if (mImageNumber < 1) {
            return onTrackingFailure(StitchError::TooFewMatches);
        } else if (mLastFrame->tracked) {
            // The timer accumulates the time since the first failure: the first stop after a reset
            // adds nothing, every later one the time since the previous failure.
            mLostTimer.stop();
            if (mLostTimer.getTimeMilli() > mConfig.lostTimeout) {
                mLastFrame->reset();
                mLostTimer.reset();
                return onTrackingFailure(StitchError::ReturnToLastLocation);
            }
            mLostTimer.start();
            return onTrackingFailure(StitchError::TooFewMatches);
        } else {
            return onTrackingFailure(StitchError::TooFewMatches);
        }
    } else {
        // The very first frame of a task defines the plane: square on in yaw, the sensor's pitch
        // and roll.
        current.sensorPose.copyTo(current.pose);
        current.pose.r[0] = 0;
        mPlanePose.r[0] = 0;
        current.update(current.pose, *mCamera, mPlanePose, nullptr);
        current.tracked = true;
    }

    const bool consecutive = mLastFrame->tracked && mLastFrame->frameId + 1 == current.frameId;
    const double iou = consecutive ? Utils::calcIoU(mLastFrame->corners, current.corners) : 0;

    PANO_ASSERT(!current.isKeyFrame);
    mPathPlanner->update(&current);
    current.copyTo(*mLastFrame, true);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mShootRequested) mPathPlanner->customize();
        mShootRequested = false;
    }

    if (mConfig.useFreeMode) {
        if (mImageNumber > 0) {
            const Frame& lastShot = *mImages[mImageNumber - 1];
            const cv::Mat H = Utils::findRelativeHomography(current.pose, lastShot.pose, *mCamera, mPlanePose);
            const cv::Mat G = lastShot.homographyOfPano * H;
            if (!Utils::isValidHomography(G, *mCamera)) return onShootingFailure(StitchError::InvalidOrientation);
        }
    } else {
        // The guide outline takes the pitch of the first shot of the frame's row.
        const double* rowPitch = nullptr;
        for (int i = 0; i < mImageNumber && !rowPitch; ++i)
            if (mImages[i]->row == current.row) rowPitch = &mImages[i]->sensorPose.r[1];
        current.update(current.pose, *mCamera, mPlanePose, rowPitch);
        if (!mPathPlanner->isInsideRoi()) return onShootingFailure(StitchError::OffTheLine);
        StitchError s = checkOrientation(&current, rowPitch);
        if (s != StitchError::Ok) return onShootingFailure(s);
        s = checkPosition(&current);
        if (s != StitchError::Ok) return onShootingFailure(s);
    }

    if (!readyToShoot()) return onShootingFailure(StitchError::Ok);

    // Held on target: consecutive frames must keep overlapping while the timer runs.
    if (mAntiShakeTimer->started() && !(iou >= mConfig.antiShakeIoU)) return onShootingFailure(StitchError::DoNotMove);
    mAntiShakeTimer->start();
    current.progress = mAntiShakeTimer->progress();
    if (current.progress >= 1) {
        current.isKeyFrame = true;
        mAntiShakeTimer->reset();
        PANO_ASSERT(mImageNumber < mConfig.maxImageNum);
        Frame& shot = *mImages[mImageNumber];
        shot.reset();
        current.copyTo(shot, true);
        std::memcpy(mKeyYuv.data, data, mKeyYuv.total());
        mShotPending = true;
    }
    return updateTrackingStatus();
}

bool Stitcher::readyToShoot() {
    if (mImageNumber == 0) return true;
    const Frame& current = *mCurrentFrame;
    if (current.direction == PathPlanner::kNone) return false;
    const cv::Point t = mPathPlanner->targetCenter();
    const cv::Point c = mConfig.useFreeMode ? onLineOfTravel(current.center, current.direction, t) : current.center;
    return cv::norm(cv::Point2d(t - c)) < mConfig.shootDistance;
}

bool Stitcher::trackByORB(Frame* current, Frame* reference) {
    PANO_ASSERT(!current->tracked && current->references.empty());
    PANO_ASSERT(reference);
    const StitchConfig& c = mConfig;
    const double radius = c.useFreeMode ? c.searchRadiusFree : c.searchRadius;
    const double minOverlap = c.useFreeMode ? c.minIoUFree : c.minIoU;

    mMatcher->matchByORB(reference, current, mStrictMatches, mLooseMatches, radius, nullptr);
    const MatchedPointPair& matches =
        static_cast<int>(mStrictMatches.size()) > 2 * c.minMatchNum ? mStrictMatches : mLooseMatches;
    if (static_cast<int>(matches.size()) < c.minMatchNum) return false;
    const int n = mMatcher->filterORB(matches, mInliers, mInlierHomography, c.ransacIterations, c.ransacThreshold);
    if (n < c.minMatchNum) return false;

    // Start from the reference's pose with the sensor's pitch and roll, which are never optimised.
    reference->pose.copyTo(current->pose);
    current->pose.r[1] = current->sensorPose.r[1];
    current->pose.r[2] = current->sensorPose.r[2];
    const std::vector<const cv::Mat*> references = {&reference->homography};
    const std::vector<const MatchedPointPair*> pairs = {&mInliers};
    Pose pose;
    PoseOptimizor::optimize(current->pose, pose, references, pairs, *mCamera, mPlanePose, false, false);
    if (!isPlausiblePose(pose, *mCamera, mPlanePose)) return false;

    // Yaw sanity: the optimised yaw is weakly determined by a small view of a flat shelf.
    bool refineWithFixedYaw = false;
    if (c.hasGyroscope) {
        // Keep the gyroscope's yaw change when it explains a squarer view than the optimiser's.
        const double d1 = Utils::deltaRadians(pose.r[0], mPlanePose.r[0]);
        const double gyro = Utils::deltaRadians(current->sensorPose.r[0], reference->sensorPose.r[0]);
        const double yaw = reference->pose.r[0] + gyro;
        const double d2 = Utils::deltaRadians(yaw, mPlanePose.r[0]);
        if (std::abs(d2) < std::abs(d1)) {
            current->pose.r[0] = yaw;
            refineWithFixedYaw = true;
        }
    } else {
        // Without a gyroscope the yaw lent by the reference is limited.
        const double limit = Utils::deg2rad(kMaxBlindYaw);
        if (std::abs(current->pose.r[0]) > limit) {
            current->pose.r[0] = std::copysign(limit, current->pose.r[0]);
            refineWithFixedYaw = true;
        }
    }
    if (refineWithFixedYaw) {
        PoseOptimizor::optimize(current->pose, pose, references, pairs, *mCamera, mPlanePose, true, false);
        if (!isPlausiblePose(pose, *mCamera, mPlanePose)) return false;
    }

    current->update(pose, *mCamera, mPlanePose, nullptr);
    return Utils::calcIoU(current->corners, reference->corners) > minOverlap;
}

StitchError Stitcher::record(const uint8_t* data) {
    const int frameId = mCurrentFrame->frameId;
    if (frameId >= kRecordFrames) {
        Logger::get()->flush();
        return onShootingFailure(StitchError::ExceedMaxImageNumber);
    }
    if (frameId % kRecordEvery == 0) {
        warpLuma(mCurrentFrame.get(), data);
        cv::imwrite(mTaskDir + std::to_string(cv::getTickCount()) + ".jpg", mCurrentFrame->gray);
    }
    return onTrackingFailure(StitchError::TooFewFeatures);
}

StitchError Stitcher::onTrackingFailure(StitchError error) {
    if (mImageNumber == 0) mLastFrame->reset();
    return onShootingFailure(error);
}

StitchError Stitcher::onShootingFailure(StitchError error) {
    mAntiShakeTimer->reset();
    mCurrentFrame->status = error;
    return updateTrackingStatus();
}

StitchError Stitcher::updateTrackingStatus() {
    const Frame& f = *mCurrentFrame;
    std::lock_guard<std::mutex> lock(mStatusMutex);
    std::vector<float>& s = mTrackingStatus;
    s.clear();
    s.push_back(f.tracked ? 1.0f : 0.0f);
    if (!f.tracked) return f.status;

    const auto pushPoint = [&s](const cv::Point& p) {
        s.push_back(static_cast<float>(p.x));
        s.push_back(static_cast<float>(p.y));
    };
    s.push_back(static_cast<float>(static_cast<int>(f.status)));
    s.push_back(f.isKeyFrame ? 1.0f : 0.0f);
    s.push_back(static_cast<float>(f.progress));
    s.push_back(static_cast<float>(mConfig.width));
    s.push_back(static_cast<float>(mConfig.height));
    s.push_back(static_cast<float>(mConfig.shootDistance));
    if (mConfig.useFreeMode) {
        // The frame centre on the line of travel, with the outline of an unrotated frame around it.
        const cv::Point c = onLineOfTravel(f.center, f.direction, mPathPlanner->targetCenter());
        pushPoint(c);
        const cv::Point shift = c - cv::Point(static_cast<int>(mCamera->cx), static_cast<int>(mCamera->cy));
        for (int copy = 0; copy < 2; ++copy)
            for (const cv::Point& p : mCamera->getCorners(nullptr)) pushPoint(p + shift);
    } else {
        pushPoint(f.center);
        for (const cv::Point& p : f.corners) pushPoint(p);
        for (const cv::Point& p : f.guideCorners) pushPoint(p);
    }
    pushPoint(mPathPlanner->currentCenter());
    if (f.direction != PathPlanner::kNone) pushPoint(mPathPlanner->targetCenter());
    return f.status;
}

std::vector<float> Stitcher::getTrackingStatus() {
    std::lock_guard<std::mutex> lock(mStatusMutex);
    return mTrackingStatus;
}

void Stitcher::shootManually() {
    std::lock_guard<std::mutex> lock(mMutex);
    mShootRequested = true;
}

}  // namespace Retail
