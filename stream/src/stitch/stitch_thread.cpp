// The stitch thread and the calls that start, stop and reset it.
//
// The thread sleeps on wake_cv_ until intake publishes a keyframe (num_keyframes_, release store) or stop
// or reset sets its flag; each pass takes the first keyframe into the result and then pairs every keyframe
// published since with the one before it. Once stopped, one last pass takes the keyframes stored before
// stop was called, so the result holds every one of them. Exceptions never leave the thread: one that
// escapes the work is reported as 604.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include <opencv2/core/utility.hpp>

#include "pano/exception_guard.h"
#include "stitch/stitcher.h"
#include "stream_log.h"

namespace stitchsdk {
namespace {

constexpr std::chrono::milliseconds kResetSettleTime{50};

void removeFile(const std::string& path) {
    if (!path.empty()) std::remove(path.c_str());
}

}  // namespace

int Stitcher::start(float /*unused*/) {
    if (!stopped_ || resetting_) {
        LOGI("stitch thread already started, reset first");
        reset();
    }
    // A thread that ended by itself (a rejected pair, a failure) is still joinable.
    if (stitch_thread_.joinable()) stitch_thread_.join();
    clearKeyframes(true);
    clearStitchState();
    freeRecords();
    initRecords();
    stopped_ = false;
    resetting_ = false;
    taking_keyframes_ = true;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ready_ = false;
    }
    try {
        stitch_thread_ = std::thread([this] {
            stitching_engine_ = this;
            pano::guardNative(STREAM_PANO_TAG, "stitch thread", [this] { stitch(); });
        });
    } catch (const std::system_error& e) {
        LOGE("Error: %s", e.what());
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ready_ = true;
        }
        handleError("stitcher thread failed to start");
    }
    LOGI("stitcher thread started");
    return 0;
}

void Stitcher::stop() {
    taking_keyframes_ = false;
    std::unique_lock<std::mutex> lock(mutex_);
    ready_ = true;
    ready_cv_.wait(lock, [this] { return ready_; });
    stopped_ = true;
    resetting_ = false;
    wakeStitchThread();
    if (stitch_thread_.joinable()) stitch_thread_.join();
    stopped_ = false;
    resetting_ = false;
    clearKeyframes(false);
    detections_.clear();
    clearStitchState();
    freeRecords();
    initRecords();
    LOGI("stitch thread stopped");
}

void Stitcher::reset() {
    // Set before waiting for the lock, so that a pass in progress drops its remaining pairs.
    resetting_ = true;
    taking_keyframes_ = false;
    std::unique_lock<std::mutex> lock(mutex_);
    ready_ = true;
    ready_cv_.wait(lock, [this] { return ready_; });
    stopped_ = true;
    wakeStitchThread();
    if (stitch_thread_.joinable()) stitch_thread_.join();
    std::this_thread::sleep_for(kResetSettleTime);
    stopped_ = false;
    resetting_ = true;
    clearKeyframes(true);
    detections_.clear();
    prev_frame_ = Frame();
    clearStitchState();
    freeRecords();
    LOGD("Stitcher reset done");
}

int Stitcher::stitch() {
    const int64_t start_tick = cv::getTickCount();
    announceReady();
    // Whatever escapes the work (a standard exception or anything else thrown, e.g. by a callback)
    // ends this run as a failure; stop and reset still find the thread ready.
    const auto fail = [this](const char* what) {
        LOGE("Error: stitching failed on the stitch thread, %s", what);
        stopped_ = true;
        announceReady();
        error_callback_(STITCH_FAILED);
        return 1;
    };
    int result = 1;
    try {
        result = runStitchLoop();
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("an exception of unknown type");
    }
    if (result == 0) {
        LOGI("Stitching process time: %f",
             static_cast<double>(cv::getTickCount() - start_tick) / cv::getTickFrequency());
    }
    return result;
}

// 0 after a reset or an assembled result; 1 after a rejected pair (reported as 603), or when keyframes
// remained unprocessed.
int Stitcher::runStitchLoop() {
    for (;;) {
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(wake_mutex_);
            wake_cv_.wait(lock, [this] {
                return stopped_ || resetting_ ||
                       num_keyframes_.load(std::memory_order_acquire) > static_cast<size_t>(processed_count_);
            });
            stopping = stopped_;
        }
        if (resetting_) break;
        if (!processPendingKeyframes()) {
            stopped_ = true;
            announceReady();
            error_callback_(STITCH_INVALID_PAIR);
            return 1;
        }
        if (stopping) break;
    }
    if (resetting_) {
        stopped_ = true;
        announceReady();
        return 0;
    }
    const size_t stored = num_keyframes_.load(std::memory_order_acquire);
    if (stored == 0 || static_cast<size_t>(processed_count_) != stored) return 1;
    // No pair follows the last keyframe; assembly reads the keyframes' files.
    keyframes_[stored - 1].releaseImagesAndFeatures();
    updateStitchResult();
    stopped_ = true;
    announceReady();
    return 0;
}

// Takes the first keyframe into the result, then every published keyframe with the one before it.
// false when a pair was rejected.
bool Stitcher::processPendingKeyframes() {
    if (processed_count_ == 0) {
        if (num_keyframes_.load(std::memory_order_acquire) == 0) return true;
        LOGI("Process the first keyframe");
        const Frame& first = keyframes_[0];
        // Writes the keyframe's files now; its features come with the first pair.
        cv::Mat image = first.image;
        feature_detector->preProcessImage(image, first.local_path, first.compressed_path, first.orientation == 90);
        stitch_result.image_paths.push_back(first.local_path);
        stitch_result.homographies.push_back(cv::Mat::eye(3, 3, CV_32F));
        stitch_result.anchor = cv::Mat::eye(3, 3, CV_32F);
        processed_count_ = 1;
    }
    while (static_cast<size_t>(processed_count_) < num_keyframes_.load(std::memory_order_acquire) && !resetting_) {
        Frame& newer = keyframes_[processed_count_];
        Frame& older = keyframes_[processed_count_ - 1];
        FramePair pair(&newer, &older);
        const bool accepted = processFramePair(pair) == 0 && pair.valid;
        // Both pairs of the older keyframe are decided and its files written: nothing needs its pixels or
        // features again. Nor the newer one's after a rejection, which ends the stitch.
        older.releaseImagesAndFeatures();
        if (!accepted) {
            newer.releaseImagesAndFeatures();
            return false;
        }
        stitch_result.homographies.push_back(pair.homography);
        stitch_result.image_paths.push_back(pair.src_frame->local_path);
        ++processed_count_;
        frame_pairs_.push_back(std::move(pair));
    }
    return true;
}

// The thread says it runs. Stop and reset hold the engine mutex while they wait for the thread to end and
// set the flag themselves, so the thread only tries the lock: waiting for it could never succeed.
void Stitcher::announceReady() {
    const std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || ready_) return;
    ready_ = true;
    ready_cv_.notify_all();
}

// The flags and the keyframe count are atomics; passing through the wake mutex orders their new values
// before the thread's next check, so a notification cannot fall between its check and its wait.
void Stitcher::wakeStitchThread() {
    { const std::lock_guard<std::mutex> lock(wake_mutex_); }
    wake_cv_.notify_all();
}

void Stitcher::clearKeyframes(bool delete_files) {
    for (Frame& keyframe : keyframes_) {
        if (delete_files) {
            removeFile(keyframe.local_path);
            removeFile(keyframe.compressed_path);
        }
        keyframe.clear();
    }
    // Keeps the reserved capacity: stored frames never move.
    keyframes_.clear();
}

// The pair list, the result and the counters; the stitch thread is not running.
void Stitcher::clearStitchState() {
    frame_pairs_.clear();
    stitch_result.clear();
    frame_counter_ = 0;
    shift_since_keyframe_ = cv::Point2f();
    num_keyframes_.store(0, std::memory_order_release);
    processed_count_ = 0;
}

void Stitcher::freeRecords() {
    StitchOutput_Free(stitch_output_.get());
    FrameInput_Free(frame_input_.get());
    FrameOutput_Free(frame_output_.get());
}

void Stitcher::initRecords() {
    StitchOutput_Init(stitch_output_.get());
    FrameInput_Init(frame_input_.get());
    FrameOutput_Init(frame_output_.get());
}

}  // namespace stitchsdk
