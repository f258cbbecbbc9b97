#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "featurematcher/feature_matcher.h"
#include "frame/frame.h"
#include "orbextractor/orb_extractor.h"
#include "pose/camera.h"
#include "pose/pose.h"
#include "stitcher/stitch_config.h"
#include "stitcher/stitch_error.h"

namespace Retail {

// The guided capture engine. Life: init (the SDK) -> start (a task in a task directory) -> stop ->
// start again or free. Not thread-safe as a whole: the caller serialises the lifecycle calls.
//
// The members are public so that tests can inspect and stage the engine's state; the binding goes
// through the member functions only.
class Stitcher {
public:
    Stitcher();
    ~Stitcher();
    Stitcher(const Stitcher&) = delete;
    Stitcher& operator=(const Stitcher&) = delete;

    // (Re)initialises the SDK with a copy of config: verify codes, or OutOfMemory when the buffers
    // cannot be allocated. On failure the engine is uninitialised and holds no buffers.
    StitchError init(const StitchConfig& config);
    // Ends a running task and releases everything; safe in any state.
    void free();
    // Starts a task in taskDir (an existing directory; a trailing "/" is added when missing).
    StitchError start(const std::string& taskDir, bool useFreeMode);
    // Ends the task; the image store and the panorama keep their content.
    void stop();

    static std::string errorMessage(StitchError code, bool chinese);

    // Frames per second of the tracking front end (keypoints, descriptors and grid of one tracking
    // image) on the image at imagePath, read in grey and scaled to the tracking size; 0 when it
    // cannot be read or the SDK is not initialised.
    double evaluateFPS(const std::string& imagePath);
    // Keypoints, descriptors and grid index of frame. With data (an NV21 preview frame), its grey
    // tracking image is first made from the preview's luma plane: turned to portrait and scaled.
    void extractORB(Frame* frame, const uint8_t* data);

    StitchConfig mConfig;
    std::string mTaskDir;
    std::mutex mMutex;
    bool mSdkInitialized;
    bool mTaskStarted;
    int mFrameCount;
    bool mShootRequested;
    cv::Ptr<OrbExtractor> mExtractor;
    cv::Ptr<FeatureMatcher> mMatcher;
    cv::Ptr<Camera> mCamera;
    cv::Ptr<Camera> mHalfCamera;
    cv::Ptr<Frame> mCurrentFrame;
    cv::Ptr<Frame> mLastFrame;
    std::vector<float> mTrackingStatus;
    Pose mPlanePose;
    cv::TickMeter mLostTimer;
    std::vector<std::unique_ptr<Frame>> mImages;
    int mImageNumber;
    cv::Mat mKeyYuv;
    cv::Mat mKeyBgr;
    cv::Mat mKeyBgrRotated;
    cv::Mat mPano;
    cv::Mat mPanoRoi;

private:
    StitchError onSdkInit();
    void onSdkFree();
    StitchError onTaskStart();
};

}  // namespace Retail
