// Frame intake: one camera frame per call on the application's thread. Between start and stop, keyframes
// go into the store the stitch thread reads; the store's capacity is reserved for max_num_keyframes up
// front and appends stop there, so a stored frame never moves, and each append is published through
// num_keyframes_ (release) only once the frame is complete. A stored keyframe shares its pixels with the
// frame built here; no one writes those pixels afterwards (pre-processing turns and resizes into new
// buffers), and the stitch thread may drop its share of them at any time.
//
// A frame becomes a keyframe when the view moved far enough since the last stored keyframe: the sum of the
// per-frame shifts since, so that a slow pan adds up to a keyframe however little each frame moves, while
// a still hand's tremor, back and forth, sums to no more than its swing.
#include <cmath>
#include <string>

#include "models/unit_detector.h"
#include "pano/invariant.h"
#include "stitch/frame_conversion.h"
#include "stitch/optical_flow.h"
#include "stitch/stitcher.h"
#include "stream_log.h"

namespace stitchsdk {
namespace {

constexpr int kDetectorInterval = 10;
constexpr float kNoMovement = 10.f;  // full-resolution pixels

int moveDirection(const cv::Point2f& shift) {
    if (shift.x > 0) return 2;
    if (shift.x < 0) return 1;
    return 0;
}

}  // namespace

int Stitcher::processFrame(const FrameDataInput* input, FrameDataOutput* output) {
    if (resetting_) return 0;
    // A call that cannot be answered changes nothing: no keyframe stored, no frame counted.
    if (output == nullptr) {
        LOGE("Error: processFrame: the output record is null");
        error_callback_(STITCH_PROCESS_FAILED);
        return 1;
    }
    Frame frame;
    const int converted = convertFrameDataInputToFrame(input, frame);
    LOGD("Frame W, H %d, %d", frame.width, frame.height);
    if (converted != 0) {
        LOGE("Error: convertFrameDataInputToFrame failed");
        error_callback_(STITCH_PROCESS_FAILED);
        return 1;
    }
    frame.index = frame_counter_;
    if (frame_counter_ != 0 && frame.timestamp == 0) frame.timestamp = frame_counter_;

    detectFlowKeypoints(frame.flow_image, frame.flow_keypoints);
    if (frame.index % kDetectorInterval == 0) detectUnits(frame);
    frame.shift = frame.index > 0 ? measureShift(frame) : cv::Point2f();
    frame.move_direction = moveDirection(frame.shift);

    const bool taking = taking_keyframes_ && !stopped_;
    if (taking) setKeyframe(frame);
    if (frame.is_keyframe) {
        if (taking && num_keyframes_.load(std::memory_order_relaxed) < stitcher_config_.max_num_keyframes) {
            storeKeyframe(frame);
        } else {
            frame.is_keyframe = false;  // not taken: the answer names no keyframe
        }
    }
    // The view's displacement since the last stored keyframe: its own shift is not part of it.
    shift_since_keyframe_ = frame.is_keyframe ? cv::Point2f() : shift_since_keyframe_ + frame.shift;

    for (Object& detection : detections_) {
        detection.rect.x += frame.shift.x;
        detection.rect.y += frame.shift.y;
        frame.units.emplace_back(detection.rect);
    }
    prev_frame_ = frame.clone();
    ++frame_counter_;
    LOGI("frame unit size: %zu", frame.units.size());

    if (convertFrameToFrameDataOutput(frame, output) != 0) {
        LOGE("Error: convertFrameToFrameDataOutput failed");
        error_callback_(STITCH_PROCESS_FAILED);
        return 1;
    }
    if (num_keyframes_.load(std::memory_order_relaxed) < stitcher_config_.max_num_keyframes) return 0;
    LOGE("Warning: max_num_keyframes reached, stop the stitcher");
    error_callback_(STITCH_TOO_MANY_KEYFRAMES);
    return 1;
}

int Stitcher::setKeyframe(Frame& frame) const {
    if (frame.index == 0) {
        frame.is_keyframe = true;
        return 0;
    }
    const cv::Point2f moved = shift_since_keyframe_ + frame.shift;
    if (std::hypot(moved.x, moved.y) < kNoMovement) {
        LOGD("No movement, skip this frame");
        frame.is_keyframe = false;
        return 0;
    }
    // Only this thread appends, so the store's last element is the last keyframe stored. Without one
    // the motion alone decides.
    if (!keyframes_.empty()) {
        const uint64_t elapsed =
            static_cast<uint64_t>(frame.timestamp) - static_cast<uint64_t>(keyframes_.back().timestamp);
        if (elapsed <= stitcher_config_.key_frame_sep) return 1;
    }
    frame.is_keyframe = true;
    return 0;
}

void Stitcher::detectUnits(const Frame& frame) {
    detections_.clear();
    cvml::UnitDetector* detector = cvml::UnitDetector::findInstance();
    if (detector == nullptr) return;
    cvml::ModelModule* module = detector_clone_.of(*detector->getModule());
    if (module == nullptr) {
        LOGW("Warning: the unit detector could not be cloned, detection skipped");
        return;
    }
    detector->infer(frame.image, detections_, frame.orientation == 90, module);
}

// The mean optical-flow displacement since the previous frame, in full-resolution pixels of the
// displayed frame. The flow image is the displayed frame squeezed to flow_image's columns and rows, so
// each axis scales by its own displayed side over the flow image's.
cv::Point2f Stitcher::measureShift(const Frame& frame) const {
    const Frame& previous = prev_frame_;
    if (previous.flow_image.size() != frame.flow_image.size() || previous.orientation != frame.orientation) {
        LOGW("Warning: frame size or orientation changed, no optical flow for this frame");
        return {};
    }
    cv::Point2f mean;
    if (!meanFlow(previous.flow_image, previous.flow_keypoints, frame.flow_image, mean)) {
        LOGW("No valid optical flow points found");
        return {};
    }
    const cv::Size displayed = displayedSize(frame);
    const cv::Point2f shift(
        mean.x * (static_cast<float>(displayed.width) / static_cast<float>(frame.flow_image.cols)),
        mean.y * (static_cast<float>(displayed.height) / static_cast<float>(frame.flow_image.rows)));
    LOGI("Optical flow average shift: (%f, %f)", shift.x, shift.y);
    return shift;
}

void Stitcher::storeKeyframe(Frame& frame) {
    const std::string stem = output_dir_ + "/keyframe_" + std::to_string(frame.timestamp);
    // Timestamps can repeat (0 replaced by the counter, a clock going back): a second keyframe under a
    // stored one's name would overwrite its files.
    for (const Frame& stored : keyframes_) {
        if (stored.local_path == stem + ".jpg") {
            LOGE("Error: keyframe name already taken, frame not stored: %s", stored.local_path.c_str());
            frame.is_keyframe = false;
            return;
        }
    }
    frame.local_path = stem + ".jpg";
    frame.compressed_path = stem + "_compressed_.jpg";
    PANO_ASSERT(keyframes_.size() < keyframes_.capacity());
    keyframes_.push_back(frame);
    num_keyframes_.store(keyframes_.size(), std::memory_order_release);
    wakeStitchThread();
    LOGI("keyframe added, num_keyframes_: %zu", keyframes_.size());
}

}  // namespace stitchsdk
