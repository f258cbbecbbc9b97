/*
 * Runs a sweep through the streaming stitcher, in a temporary folder that lives as long as the
 * call. Both entry points start a driver and feed it the whole sweep; one then stops it to collect
 * the panorama and the keyframes' placements, the other resets it and reads only which frames
 * became keyframes. The frame index passed along with each picture ties the keyframes back to the
 * sweep.
 */
#include "eval/streampano_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "pano/testing/temp_dir.h"
#include "sim/frame_format.h"
#include "streamdrive/stream_driver.h"

namespace sim::eval {
namespace {

using pano::testing::TempDir;


// Feeds every frame of the sweep to a started driver.
void feedAll(FrameFeed& feed, streamdrive::StreamDriver& driver) {
    const SweepSettings& settings = feed.settings();
    for (int i = 0; i < feed.size(); ++i) {
        FrameBuffer buffer = feed.frame(i);
        const int64_t timestamp = feed.meta(i).timestampMs;
        switch (settings.format) {
            case FrameFormat::NV21:
            case FrameFormat::NV12:
            case FrameFormat::BGR: {
                const int format = settings.format == FrameFormat::NV21   ? 0
                                   : settings.format == FrameFormat::NV12 ? 1
                                                                          : 4;
                driver.feed(buffer.data.data(), format, {buffer.width, buffer.height}, settings.orientation, timestamp,
                            i);
                break;
            }
            default: {
                // Other formats are decoded to an upright BGR picture first, so the orientation
                // passed on is 0; passing the sweep's own would turn the picture twice.
                const cv::Mat upright = decodeFrame(buffer, settings.orientation);
                driver.feed(upright.data, 4, upright.size(), 0, timestamp, i);
            }
        }
    }
}

}  // namespace

EngineOutput StreamPanoEngine::run(FrameFeed& feed) {
    const TempDir folder("streampano-eval");
    streamdrive::StreamDriver driver(streamdrive::defaultConfig(), folder.path());
    driver.start();
    feedAll(feed, driver);
    // The errors, stop time and result read below all depend on this call having ended the stream.
    const streamdrive::StreamResult result = driver.stop();
    EngineOutput out;
    out.finishSeconds = driver.stopSeconds();
    const std::vector<streamdrive::Keyframe>& keyframes = driver.keyframes();
    char note[200];
    // The max keeps an empty sweep from dividing by zero; 5 s over 200 frames prints as 25.0 ms.
    std::snprintf(note, sizeof note, "%zu keyframes, %.1f ms per frame", keyframes.size(),
                  1000 * driver.feedSeconds() / std::max(1, feed.size()));
    out.note = note;
    // Without a result only the finish time and the note are filled in; the panorama and
    // placements stay empty.
    if (!result.delivered) {
        out.note += ", no result: errors";
        for (int code : driver.errors()) out.note += " " + std::to_string(code);
        return out;
    }
    const cv::Size upright = uprightSize(feed.settings().bufferSize, feed.settings().orientation);
    const std::vector<cv::Matx33d> placed =
        streamdrive::keyframesToPanorama(result.homographies, upright, result.panoSize);
    // Homography k belongs to keyframe k, and the loop ends with the shorter list.
    for (size_t k = 0; k < placed.size() && k < keyframes.size(); ++k)
        out.placements.push_back(placementFromHomography(keyframes[k].frame, placed[k], upright));
    // Read while the temporary folder is still in scope. An unreadable file gives an empty
    // picture, not an exception.
    out.panorama = cv::imread(result.panoPath, cv::IMREAD_COLOR);
    return out;
}

std::vector<int> streamPanoKeyframes(FrameFeed& feed) {
    const TempDir folder("streampano-eval");
    streamdrive::StreamDriver driver(streamdrive::defaultConfig(), folder.path());
    driver.start();
    feedAll(feed, driver);
    // No panorama is needed, so the session ends without stop(). The keyframes are read
    // afterwards, which relies on the driver keeping them through a reset.
    driver.reset();
    std::vector<int> frames;
    for (const streamdrive::Keyframe& k : driver.keyframes()) frames.push_back(k.frame);
    return frames;
}

}  // namespace sim::eval
