// Drives the streaming stitcher through its exported function interface as an application does: one
// engine, frames fed one by one, stop for the result. Used by the video and folder stitcher, the
// evaluation and the tests that check results against the simulator's truth.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace streamdrive {

// The configuration the tools run with: SIFT features at 640 x 480 and brute-force matching, up to 1000
// keyframes, panoramas of at most 8000 x 4000.
std::string defaultConfig();

// A keyframe intake reported: which frame it was and the file the engine writes it to.
struct Keyframe {
    int frame = -1;
    std::string path;
};

// What the result callback delivered, copied out of the engine's record.
struct StreamResult {
    bool delivered = false;
    int numImages = 0;
    std::vector<cv::Matx33d> homographies;  // keyframe displayed pixels -> panorama layout, one per image
    std::string panoPath;
    cv::Size panoSize;
    float score = 0;
    cv::Size featureSize;
};

// Where the keyframes of a result lie in its written panorama: for each matrix H of the result, the
// mapping p -> s (H p - o) of a keyframe's displayed pixels (a `displayed` frame) to panorama pixels,
// where o is the top-left corner of the box around every mapped keyframe corner and s the reduction of
// that box to the panorama's size.
std::vector<cv::Matx33d> keyframesToPanorama(const std::vector<cv::Matx33d>& homographies, cv::Size displayed,
                                             cv::Size panoSize);

class StreamDriver {
public:
    // An engine of `configJson` writing into `outputDir`. Only one driver may live at a time (the engine's
    // callbacks carry no context); throws std::logic_error otherwise, and what engine construction throws.
    StreamDriver(const std::string& configJson, const std::string& outputDir);
    ~StreamDriver();
    StreamDriver(const StreamDriver&) = delete;
    StreamDriver& operator=(const StreamDriver&) = delete;

    void start();
    // Feeds frame `index` of the stream: `bytes` in `format` (0 NV21, 1 NV12, 4 BGR) of a `size` buffer at
    // `orientation`, taken at `timestampMs`. True when the engine kept it as a keyframe.
    bool feed(const uint8_t* bytes, int format, cv::Size size, int orientation, int64_t timestampMs, int index);
    // Stops the engine and returns what its result callback delivered (nothing delivered after an error).
    StreamResult stop();
    void reset();

    // The keyframes intake kept since the last start, in order: keyframe k is image k of the result.
    const std::vector<Keyframe>& keyframes() const { return keyframes_; }
    // Error codes the engine reported since the last start, in order.
    std::vector<int> errors() const;
    // Wall-clock seconds of the last stop (the stitch thread's remaining pairs, the assembly and the
    // panorama file), and of every processFrame call since the last start.
    double stopSeconds() const { return stopSeconds_; }
    double feedSeconds() const { return feedSeconds_; }

private:
    void* handle_ = nullptr;
    std::vector<Keyframe> keyframes_;
    double stopSeconds_ = 0;
    double feedSeconds_ = 0;
};

}  // namespace streamdrive
