#include "eval/engines.h"

#include "eval/opencv_stitcher.h"
#include "eval/shelfsweep_engine.h"
#include "eval/snappano_engine.h"

namespace sim::eval {

std::vector<std::unique_ptr<Engine>> makeEngines() {
    std::vector<std::unique_ptr<Engine>> engines;
    engines.push_back(std::make_unique<OpenCvStitcherEngine>(cv::Stitcher::SCANS));
    engines.push_back(std::make_unique<OpenCvStitcherEngine>(cv::Stitcher::PANORAMA));
    engines.push_back(std::make_unique<SnapPanoEngine>());
    engines.push_back(std::make_unique<ShelfSweepEngine>(true));
    engines.push_back(std::make_unique<ShelfSweepEngine>(false));
    return engines;
}

}  // namespace sim::eval
