/*
 * Builds a new set of engines on each call and hands them to the caller. OpenCV's stitcher enters
 * in both modes, first choosing frames by time, then fed keyframes.
 */
#include "eval/engines.h"

#include "eval/opencv_stitcher.h"
#include "eval/shelfsweep_engine.h"
#include "eval/snappano_engine.h"
#include "eval/streampano_engine.h"

namespace sim::eval {

std::vector<std::unique_ptr<Engine>> makeEngines() {
    std::vector<std::unique_ptr<Engine>> engines;
    engines.push_back(std::make_unique<OpenCvStitcherEngine>(cv::Stitcher::SCANS));
    engines.push_back(std::make_unique<OpenCvStitcherEngine>(cv::Stitcher::PANORAMA));
    engines.push_back(std::make_unique<SnapPanoEngine>());
    engines.push_back(std::make_unique<ShelfSweepEngine>(true));
    engines.push_back(std::make_unique<ShelfSweepEngine>(false));
    engines.push_back(std::make_unique<StreamPanoEngine>());
    // The chooser runs the streaming stitcher over the feed first; the suffix makes this name
    // equal kKeyframeReferenceEngine.
    engines.push_back(std::make_unique<OpenCvStitcherEngine>(cv::Stitcher::SCANS, "keyframes", streamPanoKeyframes));
    engines.push_back(std::make_unique<OpenCvStitcherEngine>(cv::Stitcher::PANORAMA, "keyframes", streamPanoKeyframes));
    return engines;
}

}  // namespace sim::eval
