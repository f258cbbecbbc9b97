/*
 * Runs OpenCV's stitcher as a batch engine: a chooser picks frame indices, those frames are
 * decoded and stitched in one call, and the placements are mapped back to the feed's indices. The
 * chooser is either a minimum time interval or a function given by the caller. The finish time
 * covers the stitch call alone, not choosing or decoding.
 */
#include "eval/opencv_stitcher.h"

#include "eval/stitcher_mapping.h"

namespace sim::eval {
namespace {

const char* statusName(cv::Stitcher::Status status) {
    switch (status) {
        case cv::Stitcher::OK:
            return "ok";
        case cv::Stitcher::ERR_NEED_MORE_IMGS:
            return "needs more images";
        case cv::Stitcher::ERR_HOMOGRAPHY_EST_FAIL:
            return "homography estimation failed";
        case cv::Stitcher::ERR_CAMERA_PARAMS_ADJUST_FAIL:
            return "camera adjustment failed";
    }
    return "unknown status";
}

}  // namespace

OpenCvStitcherEngine::OpenCvStitcherEngine(cv::Stitcher::Mode mode, int intervalMs)
    : mode_(mode), chooser_([intervalMs](FrameFeed& feed) {
          std::vector<int64_t> timestamps;
          // The size is asked for on every turn because a guided feed grows as it is read; meta()
          // renders nothing.
          for (int i = 0; i < feed.size(); ++i) timestamps.push_back(feed.meta(i).timestampMs);
          return chooseFrames(timestamps, intervalMs);
      }) {}

OpenCvStitcherEngine::OpenCvStitcherEngine(cv::Stitcher::Mode mode, std::string suffix, FrameChooser chooser)
    : mode_(mode), suffix_(std::move(suffix)), chooser_(std::move(chooser)) {}

std::string OpenCvStitcherEngine::name() const {
    const std::string base = mode_ == cv::Stitcher::SCANS ? "opencv-scans" : "opencv-panorama";
    return suffix_.empty() ? base : base + "-" + suffix_;
}

// Each gap is measured from the last chosen frame, not from a fixed grid. With an interval of 500
// and frames at 0, 200, 400, 600, 800 and 900 ms, the loop takes 0 and 600.
std::vector<int> OpenCvStitcherEngine::chooseFrames(const std::vector<int64_t>& timestamps, int intervalMs) {
    std::vector<int> chosen;
    for (size_t i = 0; i < timestamps.size(); ++i)
        if (chosen.empty() || timestamps[i] - timestamps[size_t(chosen.back())] >= intervalMs) chosen.push_back(int(i));
    // The last frame joins if it is more than half an interval past the last choice: 900 does (2 *
    // 300 > 500), while a sweep ending at 800 would not add it (2 * 200 < 500).
    const int last = int(timestamps.size()) - 1;
    if (last > chosen.back() && 2 * (timestamps[size_t(last)] - timestamps[size_t(chosen.back())]) > intervalMs)
        chosen.push_back(last);
    return chosen;
}

EngineOutput OpenCvStitcherEngine::run(FrameFeed& feed) {
    const std::vector<int> chosen = chooser_(feed);
    EngineOutput out;
    if (chosen.empty()) {
        out.note = "no frames chosen";
        return out;
    }

    std::vector<cv::Mat> images;
    std::vector<cv::Size> sizes;
    for (int index : chosen) {
        images.push_back(decodeFrame(feed.frame(index), feed.settings().orientation));
        sizes.push_back(images.back().size());
    }

    cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(mode_);
    const int64 start = cv::getTickCount();
    const cv::Stitcher::Status status = stitcher->stitch(images, out.panorama);
    out.finishSeconds = double(cv::getTickCount() - start) / cv::getTickFrequency();
    if (!suffix_.empty()) out.note = std::to_string(chosen.size()) + " frames";
    if (status != cv::Stitcher::OK) {
        out.panorama.release();
        out.note += (out.note.empty() ? "" : ": ") + std::string(statusName(status));
        return out;
    }
    stitcher->resultMask().copyTo(out.panoramaMask);
    // The stitcher may leave images out, so its indices refer to the chosen list: with frames 0,
    // 15 and 30 chosen and images 0 and 2 kept, the placements are for frames 0 and 30.
    const StitcherMapping mapping(*stitcher, sizes);
    for (size_t k = 0; k < mapping.images().size(); ++k)
        out.placements.push_back({chosen[size_t(mapping.images()[k])], mapping.corners(k)});
    return out;
}

}  // namespace sim::eval
