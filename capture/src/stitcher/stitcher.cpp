/*
 * Runs the stitcher's life cycle in two nested levels. init checks the configuration and allocates
 * the buffers, the shot store and the helper objects, which free releases; between the two, start
 * and stop open and close tasks that reuse those allocations and only reset their state. start is
 * refused until init has succeeded. The tracker pointer is replaced under mTrackerMutex and the
 * shoot request is cleared under mMutex.
 */
#include "stitcher/stitcher.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <android/log.h>

#include "stitcher/logger.h"

namespace Retail {

Stitcher::Stitcher()
    : mSdkInitialized(false),
      mTaskStarted(false),
      mFrameCount(0),
      mShootRequested(false),
      mImageNumber(0),
      mShotPending(false),
      mClock(tickClock()) {}

Stitcher::~Stitcher() {
    free();
}

// A repeated init tears the previous state down first. A configuration refused by verify returns
// before anything is allocated, and the stitcher stays uninitialised.
StitchError Stitcher::init(const StitchConfig& config) {
    if (mSdkInitialized) free();
    StitchError result;
    {
        std::lock_guard<std::mutex> lock(mTrackerMutex);
        mConfig = config;
        // Checks the member copy, not the argument, because verify also fills in derived fields
        // such as halfWidth, which onSdkInit reads.
        result = mConfig.verify();
    }
    if (result != StitchError::Ok) return result;
    result = onSdkInit();
    if (result == StitchError::Ok)
        mSdkInitialized = true;
    else
        onSdkFree();  // whatever was allocated before the failure
    return result;
}

StitchError Stitcher::onSdkInit() {
    try {
        const StitchConfig& c = mConfig;
        mPano.create(c.panoHeight, c.panoWidth, CV_8UC3);
        mPanoRoi.create(c.panoHeight, c.panoWidth, CV_8UC3);
        // Mat::create takes rows first, and the preview size is the portrait one, so the sensor's
        // landscape picture has previewWidth rows. For a 960 x 1280 preview, mKeyBgr has 960 rows
        // of 1280 pixels and mKeyBgrRotated 1280 rows of 960.
        mKeyBgr.create(c.previewWidth, c.previewHeight, CV_8UC3);
        mKeyBgrRotated.create(c.previewHeight, c.previewWidth, CV_8UC3);
        // Full-size luma rows followed by half as many rows of interleaved chroma: for 960 x 1280
        // that is 960 + 480 = 1440 rows of 1280 bytes, the 1843200 bytes previewFrameBytes
        // reports.
        mKeyYuv.create(c.previewWidth + c.previewWidth / 2, c.previewHeight, CV_8UC1);

        mCurrentFrame = cv::makePtr<Frame>(&mConfig, false);
        mLastFrame = cv::makePtr<Frame>(&mConfig, false);

        // The store is allocated once here and only reused afterwards: shots point at one another.
        mImages.reserve(static_cast<size_t>(std::max(0, c.maxImageNum)));
        for (int i = 0; i < c.maxImageNum; ++i) mImages.push_back(std::make_unique<Frame>(&mConfig, true));

        mExtractor =
            cv::makePtr<OrbExtractor>(c.orbFeatureNum, c.orbScaleFactor, c.orbLevelNum, c.orbIniThFAST, c.orbMinThFAST);
        mCamera = cv::makePtr<Camera>(&mConfig);
        mHalfCamera = cv::makePtr<Camera>(c.halfWidth, c.halfHeight);
        mMatcher = cv::makePtr<FeatureMatcher>(&mConfig);
        mAntiShakeTimer = cv::makePtr<AntiShakeTimer>(&mConfig, mClock);
        // Built before the lock is taken, so the mutex is held only while the pointer is moved.
        cv::Ptr<Tracker> tracker = cv::makePtr<Tracker>(&mConfig);
        {
            std::lock_guard<std::mutex> lock(mTrackerMutex);
            mTracker = std::move(tracker);
        }
        mPathPlanner = cv::makePtr<PathPlanner>(&mConfig);
    } catch (const std::exception& e) {
        // Goes to the Android log because the task logger is set up later, in onTaskStart.
        __android_log_print(ANDROID_LOG_ERROR, kAndroidLogTag, "init failed: %s", e.what());
        return StitchError::OutOfMemory;
    } catch (...) {
        __android_log_print(ANDROID_LOG_ERROR, kAndroidLogTag, "init failed: unknown exception");
        return StitchError::OutOfMemory;
    }
    return StitchError::Ok;
}

// Also cleans up after an onSdkInit that stopped halfway: releasing an empty matrix or resetting a
// null pointer does nothing.
void Stitcher::onSdkFree() {
    mPano.release();
    mPanoRoi.release();
    mKeyBgr.release();
    mKeyBgrRotated.release();
    mKeyYuv.release();
    mImages.clear();
    mCurrentFrame.reset();
    mLastFrame.reset();
    mAntiShakeTimer.reset();
    mCamera.reset();
    mHalfCamera.reset();
    mMatcher.reset();
    mPathPlanner.reset();
    {
        std::lock_guard<std::mutex> lock(mTrackerMutex);
        mTracker.reset();
    }
    mExtractor.reset();
}

void Stitcher::free() {
    stop();
    onSdkFree();
    mImageNumber = 0;  // the shots went with the store
    mSdkInitialized = false;
}

StitchError Stitcher::start(const std::string& taskDir, bool useFreeMode) {
    if (!mSdkInitialized) return StitchError::SdkNotInitialized;
    // Recorded before the gyroscope check, so the requested mode sticks even when it is refused,
    // except by a running task: it goes on in the mode it was started in.
    const bool runningMode = mConfig.useFreeMode;
    mConfig.useFreeMode = useFreeMode;
    if (!useFreeMode && !mConfig.hasGyroscope) {
        // The old task has not been stopped at this point, so a refused start leaves it running.
        if (mTaskStarted) mConfig.useFreeMode = runningMode;
        return StitchError::NoGyroscope;
    }
    stop();
    mTaskDir = taskDir;
    // File names are appended directly to mTaskDir, so "/a/b" becomes "/a/b/". An empty path stays
    // empty for onTaskStart to refuse.
    if (!mTaskDir.empty() && mTaskDir.back() != '/') mTaskDir += '/';
    mFrameCount = 0;
    // The stopped task's shots are no longer reported (getLastImagePath), even when this start fails.
    mImageNumber = 0;
    return onTaskStart();
}

// mTaskStarted is set only after the directory and logger checks, so a failure there leaves no
// task running, start having already stopped the former one.
StitchError Stitcher::onTaskStart() {
    if (mTaskDir.empty()) return StitchError::InvalidTaskDirectory;
    try {
        Logger::init(mTaskDir, &mConfig);
    } catch (...) {
        return StitchError::FailedToInitializeLogger;
    }
    const auto logger = Logger::get();
    logger->info("========== Task Config ==========");
    logger->info("Task directory: {}", mTaskDir);
    logger->info("Preview size: {}x{}", mConfig.previewWidth, mConfig.previewHeight);
    logger->info("Panorama size: {}x{}", mConfig.panoWidth, mConfig.panoHeight);
    logger->info("Gyroscope: {}", mConfig.hasGyroscope ? "Enabled" : "Disabled");
    logger->flush();

    mLastFrame->reset();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mShootRequested = false;
    }
    mPlanePose.reset();
    mAntiShakeTimer->reset();
    mTracker->reset();
    mPathPlanner->reset();
    mShotPending = false;
    mTaskStarted = true;
    mPano.setTo(cv::Scalar::all(0));
    mPanoRoi.setTo(cv::Scalar::all(0));
    mLostTimer.reset();
    return StitchError::Ok;
}

// Leaves the shots and buffers in place, and does nothing further when no task is running.
void Stitcher::stop() {
    if (mTaskStarted) {
        const auto logger = Logger::get();
        logger->info("Stopped");
        logger->flush();
    }
    mTaskStarted = false;
}

void Stitcher::setClock(Clock clock) {
    mClock = std::move(clock);
    // Passes mClock, since the parameter has been moved from. The anti-shake timer exists only
    // while the SDK is initialised; a clock set earlier reaches it through mClock in onSdkInit.
    mLostTimer.setClock(mClock);
    if (mAntiShakeTimer) mAntiShakeTimer->setClock(mClock);
}

std::string Stitcher::errorMessage(StitchError code, bool chinese) {
    return stitchErrorMessage(code, chinese);
}

}  // namespace Retail
