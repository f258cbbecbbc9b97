// A simulated operator who follows a stitcher's guidance: the phone's next pose depends on what the
// application showed on the screen, seen after a human reaction time. The ground truth of every frame is
// still exact, as each frame is rendered from the pose the operator chose.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/path.h"
#include "sim/sweep.h"

namespace sim::eval {

// The guided capture stitcher's screen: the frame's status code and its status array (getTrackingStatus).
struct CaptureScreen {
    int status = 0;
    std::vector<float> overlay;
};

// The snap stitcher's screen: the hint box of the tracked frame and whether the frame was snapped.
struct SnapScreen {
    bool hint = false;                 // the hint box below is valid
    std::array<cv::Point2d, 4> box{};  // the last snap's corners in the live view, in `view` pixels
    cv::Size view;                     // the hint's frame: the live view scaled to at most 180 columns
    int overlap = 0;                   // percent of the view the box covers
    bool acceptable = false;           // a snap here would be acceptable (hint status 0)
    bool snapped = false;              // the frame was snapped and placed
};

using Screen = std::variant<CaptureScreen, SnapScreen>;

// How long an operator takes to act on what the screen shows.
constexpr double kReactionSeconds = 0.3;

class Operator {
public:
    virtual ~Operator() = default;
    // The pose of the frame taken at `time` seconds (times grow by one frame interval per call), or nothing once
    // the operator has finished the sweep. Only screens shown at least kReactionSeconds earlier are acted on.
    virtual std::optional<PathSample> next(double time) = 0;
    // What the application showed after the frame taken at `time`.
    virtual void show(double time, const Screen& screen) = 0;
};

// The operator who follows `engine`'s guidance ("shelfsweep-free", "shelfsweep-guided" or "snappano") with
// the path of `plan` as the plan: where the shelf's rows run and where they end, the speed, the tremor of the
// hand (the same as the plan's own frames) and the planned stops. Throws std::invalid_argument for an engine
// that gives no guidance.
std::unique_ptr<Operator> makeOperator(const std::string& engine, const Sweep& plan);

}  // namespace sim::eval
