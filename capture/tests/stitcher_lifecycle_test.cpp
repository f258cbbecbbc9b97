/*
 * Drives one Stitcher through init, start, stop and free in usual and unusual orders, without
 * feeding it a frame, and checks the state left behind. A start needs a successful init before it;
 * a new init, an empty task directory or free ends a running task. The tests read the engine's
 * members directly and use the log file in the temporary task directory as a second witness,
 * mostly by counting its "Stopped" lines. The helpers at the top count text in that log and take
 * its lines apart.
 */
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stitcher/stitcher.h"
#include "temp_dir.h"
#include "test_support.h"
#include "utils/utils.h"

using Retail::StitchConfig;
using Retail::Stitcher;
using Retail::StitchError;

// The allocation-failure case asks for absurd canvases. The system allocator then fails the request;
// AddressSanitizer must do the same instead of stopping the process.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    // The sanitizer's runtime looks this function up by its exact name at startup, hence the C
    // linkage and the default visibility.
    return "allocator_may_return_null=1";
}

namespace {

int count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool isDigits(const std::string& s) {
    // An empty string needs its own check, as find_first_not_of finds nothing in it and would let
    // it pass.
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The messages of a log written with the pattern "[%l@%H:%M:%S.%e] %v", checking that every line is
// an info line of that pattern.
std::vector<std::string> infoMessages(const std::string& log) {
    std::vector<std::string> messages;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // The length is tested first, so the fixed positions below exist: hours at 6, minutes at
        // 9, seconds at 12, milliseconds at 15 and the closing "] " at 18. The message starts at
        // 20, so "[info@12:34:56.789] Stopped" gives "Stopped", and a line of exactly 20
        // characters gives an empty message.
        const bool pattern = line.size() >= 20 && line.compare(0, 6, "[info@") == 0 && isDigits(line.substr(6, 2)) &&
                             line[8] == ':' && isDigits(line.substr(9, 2)) && line[11] == ':' &&
                             isDigits(line.substr(12, 2)) && line[14] == '.' && isDigits(line.substr(15, 3)) &&
                             line.compare(18, 2, "] ") == 0;
        // A line that does not fit is kept with a mark instead of being dropped, so a comparison
        // with the expected messages fails and shows it.
        messages.push_back(pattern ? line.substr(20) : "not an info line: " + line);
    }
    return messages;
}

class StitcherLifecycleTest : public ::testing::Test {
protected:
    std::string logPath() const { return dir.path() + "/Stitcher.log.txt"; }

    // Declared before the engine and therefore destroyed after it: the engine is torn down while
    // the directory object still exists.
    TempDir dir;
    Stitcher stitcher;
};

}  // namespace

TEST_F(StitcherLifecycleTest, StartBeforeInitIsRefused) {
    EXPECT_EQ(stitcher.start(dir.path(), true), StitchError::SdkNotInitialized);
    EXPECT_FALSE(stitcher.mTaskStarted);

    // A refused init must not count as an init. 1080 x 1920 is 9:16, while the tracking image is
    // 3:4, so the start after it is refused as before.
    StitchConfig config = phoneConfig(480, 640, 3);
    config.previewWidth = 1080;
    config.previewHeight = 1920;
    EXPECT_EQ(stitcher.init(config), StitchError::InvalidPreviewAspectRatio);
    EXPECT_EQ(stitcher.start(dir.path(), true), StitchError::SdkNotInitialized);
}

// Sizes are width x height. The preview buffer lies in landscape, 640 x 480, and its rotated copy
// is upright, 480 x 640. The NV21 image has one byte per element and half as many rows again for
// the colour: 480 * 3 / 2 = 720.
TEST_F(StitcherLifecycleTest, InitAllocatesCanvasesStoreAndCameras) {
    ASSERT_EQ(stitcher.init(phoneConfig(480, 640, 3)), StitchError::Ok);
    EXPECT_TRUE(stitcher.mSdkInitialized);
    EXPECT_EQ(stitcher.mPano.size(), cv::Size(600, 400));
    EXPECT_EQ(stitcher.mPano.type(), CV_8UC3);
    EXPECT_EQ(stitcher.mPanoRoi.size(), cv::Size(600, 400));
    EXPECT_EQ(stitcher.mKeyBgr.size(), cv::Size(640, 480));
    EXPECT_EQ(stitcher.mKeyBgrRotated.size(), cv::Size(480, 640));
    EXPECT_EQ(stitcher.mKeyYuv.size(), cv::Size(640, 720));
    EXPECT_EQ(stitcher.mKeyYuv.type(), CV_8UC1);
    ASSERT_EQ(stitcher.mImages.size(), 3u);
    for (const auto& image : stitcher.mImages) {
        EXPECT_EQ(image->image.size(), cv::Size(240, 320));
        // The stored frames point at the engine's own copy of the config, not at the one passed to
        // init, which was a temporary here.
        EXPECT_EQ(image->mConfig, &stitcher.mConfig);
    }
    // Only the store's frames get their pixels at init; the current and the last frame start out
    // empty.
    EXPECT_TRUE(stitcher.mCurrentFrame->image.empty());
    EXPECT_TRUE(stitcher.mLastFrame->image.empty());
    EXPECT_TRUE(stitcher.mExtractor);
    EXPECT_TRUE(stitcher.mMatcher);
    EXPECT_TRUE(stitcher.mAntiShakeTimer);
    EXPECT_TRUE(stitcher.mTracker);
    EXPECT_TRUE(stitcher.mPathPlanner);
    EXPECT_EQ(stitcher.mCamera->cx, 120);
    EXPECT_EQ(stitcher.mHalfCamera->cx, 60);
    EXPECT_EQ(stitcher.mHalfCamera->cy, 80);
}

TEST_F(StitcherLifecycleTest, DerivedFieldsAreRecomputedOnEveryInit) {
    StitchConfig config = phoneConfig(480, 640, 3);
    // Wrong values from the caller must not survive: init derives these fields itself.
    config.halfWidth = 999;
    config.gridStep = 999;
    ASSERT_EQ(stitcher.init(config), StitchError::Ok);
    EXPECT_EQ(stitcher.mConfig.halfWidth, 120);
    EXPECT_EQ(stitcher.mConfig.gridStep, 80);

    // A second init with another tracking size has to rebuild what depends on it. 120 x 160 gives
    // halves of 60 x 80 and a grid step of 120 / 3 = 40, and the cameras and stored images follow.
    config.width = 120;
    config.height = 160;
    ASSERT_EQ(stitcher.init(config), StitchError::Ok);
    EXPECT_EQ(stitcher.mConfig.halfWidth, 60);
    EXPECT_EQ(stitcher.mConfig.halfHeight, 80);
    EXPECT_EQ(stitcher.mConfig.gridStep, 40);
    EXPECT_EQ(stitcher.mCamera->cx, 60);
    EXPECT_EQ(stitcher.mHalfCamera->cx, 30);
    EXPECT_EQ(stitcher.mImages[0]->halfGray.size(), cv::Size(60, 80));
}

// The second argument of start asks for free mode. Guided mode needs a gyroscope, and what its
// refusal leaves behind depends on whether a task is running.
TEST_F(StitcherLifecycleTest, GravityOnlyDeviceStartsFreeButNotGuided) {
    StitchConfig config = phoneConfig(480, 640, 3);
    config.hasGyroscope = false;
    ASSERT_EQ(stitcher.init(config), StitchError::Ok);
    EXPECT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);
    // A running task goes on as it was started: in free mode.
    EXPECT_EQ(stitcher.start(dir.path(), false), StitchError::NoGyroscope);
    EXPECT_TRUE(stitcher.mConfig.useFreeMode);
    EXPECT_TRUE(stitcher.mTaskStarted);
    // Without a task the requested mode sticks.
    stitcher.stop();
    EXPECT_EQ(stitcher.start(dir.path(), false), StitchError::NoGyroscope);
    EXPECT_FALSE(stitcher.mConfig.useFreeMode);
}

// Unlike the refusal for a missing gyroscope, this one ends the running task, which still writes
// its closing line to the old log.
TEST_F(StitcherLifecycleTest, EmptyTaskDirectoryStopsTheRunningTask) {
    ASSERT_EQ(stitcher.init(phoneConfig(480, 640, 3)), StitchError::Ok);
    ASSERT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);
    EXPECT_EQ(stitcher.start("", true), StitchError::InvalidTaskDirectory);
    EXPECT_FALSE(stitcher.mTaskStarted);
    EXPECT_EQ(count(readFile(logPath()), "Stopped"), 1);
}

TEST_F(StitcherLifecycleTest, UnwritableLogFileFailsTheStart) {
    // A plain file stands where a parent directory would be needed, so the log cannot be created
    // below it, whatever rights the test runs with.
    const std::string file = dir.path() + "/plain-file";
    Retail::Utils::saveBinaryToFile(file, "x", 1);
    ASSERT_EQ(stitcher.init(phoneConfig(480, 640, 3)), StitchError::Ok);
    EXPECT_EQ(stitcher.start(file + "/task", true), StitchError::FailedToInitializeLogger);
    EXPECT_FALSE(stitcher.mTaskStarted);
    // The failed start leaves the engine initialized: a good directory works without another init.
    EXPECT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);
}

TEST_F(StitcherLifecycleTest, TaskDirectoryEndsInSlashAndHoldsTheLog) {
    ASSERT_EQ(stitcher.init(phoneConfig(480, 640, 3)), StitchError::Ok);
    // Both spellings must end up with exactly one slash. The second start comes without a stop in
    // between.
    for (const std::string& given : {dir.path(), dir.path() + "/"}) {
        ASSERT_EQ(stitcher.start(given, true), StitchError::Ok);
        EXPECT_EQ(stitcher.mTaskDir, dir.path() + "/");
        EXPECT_TRUE(stitcher.mTaskStarted);
    }
    // The file was truncated by the second start: it holds that task's lines only.
    EXPECT_EQ(infoMessages(readFile(logPath())),
              (std::vector<std::string>{"========== Task Config ==========", "Task directory: " + dir.path() + "/",
                                        "Preview size: 480x640", "Panorama size: 600x400", "Gyroscope: Enabled"}));
}

TEST_F(StitcherLifecycleTest, StoppingTwiceLogsOnce) {
    ASSERT_EQ(stitcher.init(phoneConfig(480, 640, 3)), StitchError::Ok);
    ASSERT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);
    stitcher.stop();
    stitcher.stop();
    EXPECT_FALSE(stitcher.mTaskStarted);
    EXPECT_EQ(count(readFile(logPath()), "Stopped"), 1);
}

TEST_F(StitcherLifecycleTest, EmptyLogFileNameWritesNothingToTheTaskDirectory) {
    StitchConfig config = phoneConfig(480, 640, 3);
    config.logFileName = "";
    ASSERT_EQ(stitcher.init(config), StitchError::Ok);
    ASSERT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);
    stitcher.stop();
    // The whole directory is checked, not just the log's name, so a task without shots may not
    // leave any other file there either.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Leftovers of a task are set by hand, then a second start without a stop must clear them while
// keeping the allocated store.
TEST_F(StitcherLifecycleTest, NewTaskReusesTheStoreAndClearsThePanorama) {
    ASSERT_EQ(stitcher.init(phoneConfig(480, 640, 3)), StitchError::Ok);
    ASSERT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);
    // The frame's address and its pixel pointer are kept to be compared after the restart: equal
    // pointers show that nothing was allocated again.
    Retail::Frame* first = stitcher.mImages[0].get();
    const uchar* pixels = first->image.data;
    stitcher.mImageNumber = 2;
    stitcher.mPano.setTo(cv::Scalar::all(200));
    stitcher.mPlanePose.t[2] = 0.5;
    stitcher.mShotPending = true;
    stitcher.mAntiShakeTimer->start();
    // A key frame in cell (0, 0) gives the planner a shot to remember, which the restart has to
    // make it forget.
    Retail::Frame shot(&stitcher.mConfig, false);
    shot.isKeyFrame = true;
    shot.row = shot.col = 0;
    stitcher.mPathPlanner->update(&shot);

    ASSERT_EQ(stitcher.start(dir.path(), false), StitchError::Ok);
    EXPECT_FALSE(stitcher.mShotPending);
    EXPECT_FALSE(stitcher.mAntiShakeTimer->started());
    shot.reset();
    shot.center = cv::Point(300, 160);
    stitcher.mPathPlanner->update(&shot);
    EXPECT_EQ(shot.direction, Retail::PathPlanner::kNone);  // the planner starts over: no shot yet
    EXPECT_EQ(stitcher.mImages[0].get(), first);
    EXPECT_EQ(stitcher.mImages[0]->image.data, pixels);
    EXPECT_EQ(stitcher.mImageNumber, 0);
    // countNonZero takes single-channel images only, so the three-channel panorama is viewed as
    // one channel, 1800 values per row, without copying.
    EXPECT_EQ(cv::countNonZero(stitcher.mPano.reshape(1)), 0);
    EXPECT_EQ(stitcher.mPlanePose.t[2], 0);
    EXPECT_FALSE(stitcher.mConfig.useFreeMode);
}

TEST_F(StitcherLifecycleTest, InitWhileRunningEndsTheTask) {
    ASSERT_EQ(stitcher.init(phoneConfig(480, 640, 3)), StitchError::Ok);
    ASSERT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);
    ASSERT_EQ(stitcher.init(phoneConfig(480, 640, 3)), StitchError::Ok);
    EXPECT_FALSE(stitcher.mTaskStarted);
    EXPECT_EQ(count(readFile(logPath()), "Stopped"), 1);
}

// Two inits fail, one with a task running and one on the engine that the first emptied. After each
// the store must be empty, and a good init on the same object must work again.
TEST_F(StitcherLifecycleTest, FailedInitLeavesTheEngineEmptyAndUsable) {
    ASSERT_EQ(stitcher.init(phoneConfig(480, 640, 3)), StitchError::Ok);
    ASSERT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);

    StitchConfig absurd = phoneConfig(480, 640, 3);
    // 2^28 x 2^28 is 2^56 pixels, so the size is refused as invalid. The refusal still ends the
    // task and drops the earlier canvases and store.
    absurd.panoWidth = 1 << 28;
    absurd.panoHeight = 1 << 28;
    EXPECT_EQ(stitcher.init(absurd), StitchError::InvalidPanoramaSize);
    EXPECT_FALSE(stitcher.mSdkInitialized);
    EXPECT_FALSE(stitcher.mTaskStarted);
    EXPECT_TRUE(stitcher.mImages.empty());
    EXPECT_TRUE(stitcher.mPano.empty());
    EXPECT_EQ(stitcher.start(dir.path(), true), StitchError::SdkNotInitialized);

    StitchConfig badFeatures = phoneConfig(480, 640, 3);
    // The sizes are valid here, so this init fails for another reason and reports it as
    // OutOfMemory.
    badFeatures.orbFeatureNum = -1;
    EXPECT_EQ(stitcher.init(badFeatures), StitchError::OutOfMemory);
    EXPECT_TRUE(stitcher.mImages.empty());

    ASSERT_EQ(stitcher.init(phoneConfig(480, 640, 3)), StitchError::Ok);
    EXPECT_EQ(stitcher.mImages.size(), 3u);
    EXPECT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);
}

// Covers free before any init, during a task and twice in a row. The single "Stopped" line shows
// that the first free ended the task and the second found nothing to end.
TEST_F(StitcherLifecycleTest, FreeIsSafeInAnyState) {
    stitcher.free();
    ASSERT_EQ(stitcher.init(phoneConfig(480, 640, 3)), StitchError::Ok);
    ASSERT_EQ(stitcher.start(dir.path(), true), StitchError::Ok);
    stitcher.free();
    stitcher.free();
    EXPECT_FALSE(stitcher.mSdkInitialized);
    EXPECT_TRUE(stitcher.mImages.empty());
    EXPECT_FALSE(stitcher.mExtractor);
    EXPECT_FALSE(stitcher.mCamera);
    EXPECT_FALSE(stitcher.mAntiShakeTimer);
    EXPECT_FALSE(stitcher.mTracker);
    EXPECT_FALSE(stitcher.mPathPlanner);
    EXPECT_EQ(count(readFile(logPath()), "Stopped"), 1);
    EXPECT_EQ(stitcher.start(dir.path(), true), StitchError::SdkNotInitialized);
}
