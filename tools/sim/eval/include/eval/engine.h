// What the evaluation runs: a stitcher ("engine") fed with the frames of a sweep.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "sim/renderer.h"
#include "sim/scoring.h"

namespace sim::eval {

// What a phone knows about a frame besides its pixels.
struct FrameMeta {
    int index = 0;
    int64_t timestampMs = 0;
    SensorReading sensor;
    // Ground truth, for an engine's note only: the pause or stop the frame is held at (-1 moving).
    int hold = -1;
};

// Hands an engine the frames of a sweep as the camera delivers them (the sweep's buffer size,
// format and orientation), rendering each on demand. Rendering time is kept apart so that it is
// not counted as the engine's; the frames handed out are the engine's "frames in".
class FrameFeed {
public:
    explicit FrameFeed(const FrameRenderer& renderer)
        : renderer_(renderer), handedOut_(size_t(renderer.frameCount()), false) {}

    int size() const { return renderer_.frameCount(); }
    const SweepSettings& settings() const { return renderer_.sweep().settings; }
    FrameMeta meta(int index) const;
    FrameBuffer frame(int index);

    double renderSeconds() const { return renderSeconds_; }
    int framesHandedOut() const { return framesHandedOut_; }

private:
    const FrameRenderer& renderer_;
    double renderSeconds_ = 0;
    std::vector<bool> handedOut_;
    int framesHandedOut_ = 0;
};

struct EngineOutput {
    std::vector<FramePlacement> placements;  // upright frame pixels -> panorama pixels
    cv::Mat panorama;                        // 8-bit BGR, may be empty
    cv::Mat panoramaMask;                    // 8-bit, non-zero where the panorama has content; may be empty
    std::string note;                        // why nothing was placed, or a remark for the table
    // What the operator waits for once the last frame is in: seconds from then (the stitcher's stop) to the
    // result; for a stitcher that does all its work at the end, the whole stitch. -1 when not measured.
    double finishSeconds = -1;
};

// One row source of the evaluation table. Implementations take the frames they need from the
// feed, in order, as the application would give them, and report where they placed them.
class Engine {
public:
    virtual ~Engine() = default;
    virtual std::string name() const = 0;
    virtual EngineOutput run(FrameFeed& feed) = 0;
};

}  // namespace sim::eval
