#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "featurematcher/feature_matcher.h"
#include "frame/frame.h"
#include "orbextractor/orb_extractor.h"
#include "planner/path_planner.h"
#include "pose/camera.h"
#include "pose/pose.h"
#include "sensor/anti_shake_timer.h"
#include "sensor/tracker.h"
#include "stitcher/stitch_config.h"
#include "stitcher/stitch_error.h"
#include "utils/stopwatch.h"

namespace Retail {

// The guided capture engine. Life: init (the SDK) -> start (a task in a task directory) -> per
// preview frame track, at sensor rate updateSensor -> stitch after each accepted shot -> stop ->
// start again or free.
//
// Not thread-safe as a whole: the caller serialises the lifecycle calls, track, stitch and
// deleteLastImage. Three entry points may come from other threads: updateSensor (the tracker and
// the configuration it reads are swapped by init and free under mTrackerMutex), shootManually (one
// flag under mMutex) and getTrackingStatus (a copy taken under mStatusMutex).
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

    // One NV21 preview frame (previewWidth * 3 / 2 rows of previewHeight bytes, never null) while a
    // task runs: tracked, checked against the guidance rules and, when held on target long enough,
    // accepted as the next shot (position 2 of the status array). Returns the frame's status;
    // 310 without an initialised SDK and a running task.
    StitchError track(const uint8_t* data);
    // Estimates current's pose from ORB matches against reference; true when the pose is plausible
    // and the two outlines overlap enough.
    bool trackByORB(Frame* current, Frame* reference);
    // Rebuilds the status array from mCurrentFrame and returns its status.
    StitchError updateTrackingStatus();
    // A copy of the status array of the latest frame (empty before the first).
    std::vector<float> getTrackingStatus();
    // A frame that cannot be tracked: before the first shot, tracking starts again from scratch.
    StitchError onTrackingFailure(StitchError error);
    // A tracked frame that is not shot: the hold on target starts again.
    StitchError onShootingFailure(StitchError error);
    // Asks the next tracked frame to take its position as the planned one (see PathPlanner).
    void shootManually();
    // One sensor reading: 9 floats (rotation matrix) with hasGyroscope, else 3 (gravity). Dropped
    // while the SDK is not initialised.
    void updateSensor(const float* values);
    // The same for a reading of count floats from the application: dropped when count is less than
    // the configured sensor gives (9 or 3).
    void updateSensor(const float* values, int count);
    // Guided mode: the first failing test of yaw, pitch (only with the row's pitch) and roll
    // decides; each code names the turn that brings the view back within tolerance.
    StitchError checkOrientation(const Frame* frame, const double* rowPitch) const;
    // Too far (104) or too close (105) by more than maxDistanceDeviation.
    StitchError checkPosition(const Frame* frame) const;
    // The clock of the anti-shake and lost timers (default: the tick counter). Resets both.
    void setClock(Clock clock);

    // Whether an SDK is initialised and a task runs: track, stitch and deleteLastImage answer 310
    // otherwise.
    bool isTaskRunning() const;
    // Bytes of one NV21 preview frame of the configured size (64-bit product); 0 without an SDK.
    int64_t previewFrameBytes() const;
    // Size of the panorama bitmaps; empty without an SDK.
    cv::Size panoramaSize() const;

    // Completes the shot that track reported (status array position 2): colour, placement against
    // earlier shots, panorama and close-up redrawn into the two RGBA buffers (panoWidth x panoHeight,
    // rows of panoStride / roiStride bytes, cv::Mat::AUTO_STEP for 4 * panoWidth), and the task files
    // rewritten. 310 without a running task or a pending shot (nothing changes); 301 when the shot's
    // JPEG cannot be written (nothing changes, the shot stays pending) or when info.json or
    // preview.jpg cannot (the shot is counted; the next call rewrites both).
    StitchError stitch(uint8_t* panoPixels, uint8_t* roiPixels, size_t panoStride = cv::Mat::AUTO_STEP,
                       size_t roiStride = cv::Mat::AUTO_STEP);
    // Removes the latest shot and redraws and rewrites as stitch does: 202 on success (go back to the
    // last shooting location), 203 with fewer than two shots (nothing changes), 310 without a task,
    // 301 when a task file cannot be written.
    StitchError deleteLastImage(uint8_t* panoPixels, uint8_t* roiPixels, size_t panoStride = cv::Mat::AUTO_STEP,
                                size_t roiStride = cv::Mat::AUTO_STEP);
    // mTaskDir + md5 + ".jpg" of the latest shot, also once the task has stopped, until the next start
    // or free; empty without a shot, a task directory or an md5.
    std::string getLastImagePath() const;

    // Aligns current with reference by ECC on their half-size grey images, seeded by the pose
    // prediction: H (current -> reference, tracking-image pixels) is the alignment when its
    // correlation ecc reaches minEcc, else the full-size pose prediction. The simulated point pairs
    // of H go to current->references[reference].
    void trackByECC(Frame* current, Frame* reference, cv::Mat& H, double& ecc);
    // Point pairs (point in the frame, point in the reference) that H (frame -> reference) implies:
    // the corners of the overlap of the two image outlines, or the four image corners and their
    // images when the overlap is small or H degenerate.
    void simulateMatches(MatchedPointPair& matches, const cv::Mat& H);
    // Guided mode: re-anchors the latest shot to the previous shot and to the shot above it in the
    // previous row. True when its pose was updated.
    bool loopClosure();
    // Guided mode, first row: corrects the drift of distance (and, when enabled, yaw) along the row.
    // The distance drift is spread over the row, except with a gyroscope, whose yaws are trusted,
    // once the row is aligned shot to shot and long enough to tell the shelf's yaw: it is then read
    // as that (calibratePlaneYaw).
    void globalCalibration();
    // Refits shots 1.. of the first row in order, each to its pairs with its predecessor, from its
    // pose moved by i * stepZ in distance and i * stepYaw in yaw; the distance is refitted too when
    // fitDistance. Every shot's homography follows the plane's current yaw.
    void refitFirstRow(double stepZ, double stepYaw, bool fitDistance);
    // Whether every stored shot after the first was aligned with its predecessor by ECC: a shot
    // whose alignment failed holds only its tracked pose, which cannot tell the shelf's yaw.
    bool firstRowAligned() const;
    // How far the stored shots' offsets t[0] reach along the plane, in shooting distances.
    double firstRowSpan() const;
    // Least-squares slope of the distance t[2] against the offset t[0] over the stored shots.
    double firstRowDistanceSlope() const;
    // The first shot defines the plane square on, but the operator rarely holds it square to the
    // shelf: a plane turned by a from the shelf makes a row shot at a steady distance from the shelf
    // drift in distance by about a per unit of offset. The plane's yaw is chosen so that the refitted
    // row keeps its distance (no slope), as an operator walking along a shelf does.
    void calibratePlaneYaw();

    // Redraws mPano: every shot fitted into the canvas and centred, later shots on top.
    void updatePano();
    // Redraws mPanoRoi: the latest shot enlarged in the middle with its direct neighbours.
    void updatePanoRoi();
    // Free mode: re-expresses every shot's homographyOfPano from the point of view that gives the
    // most compact layout.
    void adjustPov();
    // Free mode: bounding rectangle of every shot's outline under H * homographyOfPano (H may be
    // empty); the empty rectangle when one of those is not a plausible view.
    cv::Rect calcRoi(const cv::Mat& H);

    StitchConfig mConfig;
    std::string mTaskDir;
    std::mutex mMutex;
    bool mSdkInitialized;
    // Atomic: the sensor thread reads it for the recordMode log.
    std::atomic<bool> mTaskStarted;
    int mFrameCount;
    bool mShootRequested;
    cv::Ptr<OrbExtractor> mExtractor;
    cv::Ptr<FeatureMatcher> mMatcher;
    cv::Ptr<AntiShakeTimer> mAntiShakeTimer;
    cv::Ptr<Camera> mCamera;
    cv::Ptr<Camera> mHalfCamera;
    cv::Ptr<Frame> mCurrentFrame;
    cv::Ptr<Frame> mLastFrame;
    std::vector<float> mTrackingStatus;
    Pose mPlanePose;
    Stopwatch mLostTimer;
    cv::Ptr<Tracker> mTracker;
    cv::Ptr<PathPlanner> mPathPlanner;
    std::vector<std::unique_ptr<Frame>> mImages;
    int mImageNumber;
    cv::Mat mKeyYuv;
    cv::Mat mKeyBgr;
    cv::Mat mKeyBgrRotated;
    cv::Mat mPano;
    cv::Mat mPanoRoi;
    // Set when track accepts a key frame, cleared when the shot is stitched, deleted or the task
    // starts: a stitch without a pending shot would trust a stale store entry.
    bool mShotPending;
    // Guards mTracker and the configuration against updateSensor while init and free swap them.
    std::mutex mTrackerMutex;
    // Guards mTrackingStatus against getTrackingStatus from another thread.
    std::mutex mStatusMutex;
    Clock mClock;

private:
    StitchError onSdkInit();
    void onSdkFree();
    StitchError onTaskStart();
    // The preview's luma plane turned to portrait and reduced into frame->gray (each tracking pixel the
    // mean of the preview pixels it covers).
    void warpLuma(Frame* frame, const uint8_t* data);
    // recordMode: every 30th frame's tracking image saved as a JPEG, no tracking.
    StitchError record(const uint8_t* data);
    // Whether the guided or free rules put the tracked current frame on target.
    bool readyToShoot();
    // The latest shot's placement against the previous shot: ECC in free mode, loop closure and
    // calibration in guided mode.
    void placeShot(Frame& shot);
    // Free mode with a rotation sensor: once the shelf's heading can be read from the links of the
    // shots so far, every shot is placed anew square on to the shelf (see free_link.h).
    void placeSquareOnToTheShelf();
    // updatePano without adjusting the point of view first.
    void paintPano();
    // The task's files as they are about to be written: info.json's text and preview.jpg's bytes.
    struct TaskFiles {
        std::string info;
        std::vector<uchar> preview;
    };
    // Redraws the panorama and the close-up (updatePano, updatePanoRoi) into the application's RGBA
    // buffers and prepares the task files. The two pictures are drawn, converted and encoded on two
    // threads: neither reads what the other writes.
    TaskFiles drawPanoramas(uint8_t* panoPixels, size_t panoStride, uint8_t* roiPixels, size_t roiStride);
    // Replaces info.json, then preview.jpg; false when either cannot be written (preview.jpg is
    // left as it was when info.json fails).
    bool writeTaskFiles(const TaskFiles& files);
    // Whether newPose may replace shot's pose: finite, and its outline overlapping the current one
    // by at least minLoopIoU (iou receives the overlap).
    bool isAcceptedCorrection(const Frame& shot, const Pose& newPose, double& iou) const;

    // The preview's luma plane between the steps of its reduction (warpLuma), kept so that a frame
    // costs no allocations once warm.
    std::array<cv::Mat, 2> mReducedLuma;
    // Working lists of trackByORB, kept so that a frame costs no allocations once warm.
    MatchedPointPair mStrictMatches;
    MatchedPointPair mLooseMatches;
    MatchedPointPair mInliers;
    cv::Mat mInlierHomography;
};

}  // namespace Retail
