/*
 * Runs the streaming stitcher of stitch_sdk.h for one StreamDriver at a time and hands back what
 * it delivers as plain values. The constructor opens the engine, start clears what an earlier run
 * left, feed passes frames one by one and notes which became keyframes, and stop returns the
 * result stored by then. The callbacks carry no pointer to a driver, so they write into one
 * process-wide Delivered, which the driver reads and clears under its mutex; a second live driver
 * would share it and is refused. keyframesToPanorama works on its arguments alone.
 */
#include "streamdrive/stream_driver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "stitch_sdk.h"

namespace streamdrive {
namespace {

// What the callbacks of the one live driver's engine deliver; they may run on the stitch thread.
struct Delivered {
    std::mutex mutex;
    StreamResult result;
    std::vector<int> errors;
};

std::atomic<bool> g_driverAlive{false};

Delivered& delivered() {
    static Delivered d;
    return d;
}

void onReset() {}

// The output is copied into a local result first and moved into place under the mutex, so the lock
// is held briefly and a reader never sees a half-filled result.
void onResult(StitchOutput* output) {
    StreamResult result;
    result.delivered = true;
    result.numImages = output->numImages;
    // Nine floats per image, row by row, so image k starts at 9 * k. With a null homography
    // pointer the list stays empty while numImages keeps its count.
    for (int k = 0; k < output->numImages && output->homography != nullptr; ++k)
        result.homographies.push_back(cv::Matx33d(cv::Matx33f(output->homography + 9 * k)));
    result.panoPath = output->panoPath;
    result.panoSize = {output->panoWidth, output->panoHeight};
    result.score = output->score;
    result.featureSize = {output->featureWidth, output->featureHeight};
    Delivered& d = delivered();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.result = std::move(result);
}

void onError(ErrorCode code) {
    Delivered& d = delivered();
    const std::lock_guard<std::mutex> lock(d.mutex);
    d.errors.push_back(code);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::string defaultConfig() {
    return R"({"feature_width": 640, "feature_height": 480, "max_num_keyframes": 1000, "max_pano_width": 8000,
"max_pano_height": 4000, "key_frame_sep": 300, "thresh_score": 0.6, "feature_detector_type": "SIFT",
"feature_matcher_type": "BF", "refine_homography": 0})";
}

std::vector<cv::Matx33d> keyframesToPanorama(const std::vector<cv::Matx33d>& homographies, cv::Size displayed,
                                             cv::Size panoSize) {
    std::vector<cv::Point2f> outline;
    const std::vector<cv::Point2f> corners{{0, 0},
                                           {float(displayed.width), 0},
                                           {float(displayed.width), float(displayed.height)},
                                           {0, float(displayed.height)}};
    for (const cv::Matx33d& h : homographies) {
        std::vector<cv::Point2f> mapped;
        cv::perspectiveTransform(corners, mapped, cv::Matx33f(h));
        outline.insert(outline.end(), mapped.begin(), mapped.end());
    }
    if (outline.empty()) return {};
    // For float points the box is widened to whole pixels and its sides are at least 1, so the
    // divisions below have no zero divisor.
    const cv::Rect box = cv::boundingRect(outline);
    const cv::Matx33d toPanorama(double(panoSize.width) / box.width, 0, 0, 0, double(panoSize.height) / box.height, 0,
                                 0, 0, 1);
    // The right-hand matrix acts first: with a box 400 wide from x = -50 and a panorama 800 wide,
    // x = -50 goes to 0 and x = 350 to (350 + 50) * 2 = 800.
    const cv::Matx33d moved = toPanorama * cv::Matx33d(1, 0, -box.x, 0, 1, -box.y, 0, 0, 1);
    std::vector<cv::Matx33d> placed;
    for (const cv::Matx33d& h : homographies) placed.push_back(moved * h);
    return placed;
}

StreamDriver::StreamDriver(const std::string& configJson, const std::string& outputDir) {
    // Testing and setting in one atomic step lets only one of two simultaneous constructors
    // through. The flag stays set on this throw, as it belongs to the driver already alive.
    if (g_driverAlive.exchange(true)) throw std::logic_error("only one StreamDriver may live at a time");
    try {
        handle_ =
            initStitcherFromBuffer(configJson.data(), configJson.size(), outputDir.c_str(), onReset, onResult, onError);
    } catch (...) {
        // A constructor that throws gets no destructor call, so without this no driver could be
        // made again.
        g_driverAlive = false;
        throw;
    }
}

StreamDriver::~StreamDriver() {
    // Released before the flag is cleared, so that a new driver cannot open its engine while this
    // one still exists.
    releaseStitcher(handle_);
    g_driverAlive = false;
}

void StreamDriver::start() {
    {
        // The inner block drops the lock before startStitcher, since a callback made during that
        // call needs the same mutex.
        Delivered& d = delivered();
        const std::lock_guard<std::mutex> lock(d.mutex);
        d.result = StreamResult();
        d.errors.clear();
    }
    keyframes_.clear();
    feedSeconds_ = 0;
    startStitcher(handle_, 0.f);
}

bool StreamDriver::feed(const uint8_t* bytes, int format, cv::Size size, int orientation, int64_t timestampMs,
                        int index) {
    FrameDataInput input{};
    input.frameBuffer = const_cast<uint8_t*>(bytes);
    input.bufferFormat = format;
    input.frameWidth = size.width;
    input.frameHeight = size.height;
    input.orientation = orientation;
    input.frameTimestamp = timestampMs;
    FrameDataOutput output{};
    const auto start = std::chrono::steady_clock::now();
    processFrame(handle_, &input, &output);
    feedSeconds_ += secondsSince(start);
    FrameOutput_Free(&output);
    if (!output.isKeyframe) return false;
    keyframes_.push_back({index, output.localPath});
    return true;
}

StreamResult StreamDriver::stop() {
    const auto start = std::chrono::steady_clock::now();
    stopStitcher(handle_);
    stopSeconds_ = secondsSince(start);
    // Locked only after stopStitcher has returned, because onResult takes the same mutex. Without
    // a delivery since start, the fresh StreamResult set there is returned.
    Delivered& d = delivered();
    const std::lock_guard<std::mutex> lock(d.mutex);
    return d.result;
}

void StreamDriver::reset() {
    resetStitcherAsync(handle_);
}

std::vector<int> StreamDriver::errors() const {
    Delivered& d = delivered();
    const std::lock_guard<std::mutex> lock(d.mutex);
    return d.errors;
}

}  // namespace streamdrive
