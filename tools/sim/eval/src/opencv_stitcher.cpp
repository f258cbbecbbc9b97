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
    : mode_(mode), intervalMs_(intervalMs) {}

std::string OpenCvStitcherEngine::name() const {
    return mode_ == cv::Stitcher::SCANS ? "opencv-scans" : "opencv-panorama";
}

std::vector<int> OpenCvStitcherEngine::chooseFrames(const std::vector<int64_t>& timestamps, int intervalMs) {
    std::vector<int> chosen;
    for (size_t i = 0; i < timestamps.size(); ++i)
        if (chosen.empty() || timestamps[i] - timestamps[size_t(chosen.back())] >= intervalMs) chosen.push_back(int(i));
    const int last = int(timestamps.size()) - 1;
    if (last > chosen.back() && 2 * (timestamps[size_t(last)] - timestamps[size_t(chosen.back())]) > intervalMs)
        chosen.push_back(last);
    return chosen;
}

EngineOutput OpenCvStitcherEngine::run(FrameFeed& feed) {
    std::vector<int64_t> timestamps;
    for (int i = 0; i < feed.size(); ++i) timestamps.push_back(feed.meta(i).timestampMs);
    const std::vector<int> chosen = chooseFrames(timestamps, intervalMs_);

    std::vector<cv::Mat> images;
    std::vector<cv::Size> sizes;
    for (int index : chosen) {
        images.push_back(decodeFrame(feed.frame(index), feed.settings().orientation));
        sizes.push_back(images.back().size());
    }

    EngineOutput out;
    cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(mode_);
    const cv::Stitcher::Status status = stitcher->stitch(images, out.panorama);
    if (status != cv::Stitcher::OK) {
        out.panorama.release();
        out.note = statusName(status);
        return out;
    }
    stitcher->resultMask().copyTo(out.panoramaMask);
    const StitcherMapping mapping(*stitcher, sizes);
    for (size_t k = 0; k < mapping.images().size(); ++k)
        out.placements.push_back({chosen[size_t(mapping.images()[k])], mapping.corners(k)});
    return out;
}

}  // namespace sim::eval
