// What the evaluation runs: a stitcher ("engine") fed with the frames of a sweep.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "eval/operator.h"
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
//
// With an operator the sweep is made while it runs: each frame's pose is the one the operator chooses
// after what the engine showed on the screen (show) for the frames before it, and the sweep ends when the
// operator has finished. An engine takes every frame with `for (int i = 0; i < feed.size(); ++i)` either way.
class FrameFeed {
public:
    explicit FrameFeed(const FrameRenderer& renderer);
    // `renderer` holds the operator's plan; its frames are replaced by the ones the operator makes.
    FrameFeed(const FrameRenderer& renderer, Operator& guide);

    // The frames so far; with an operator who goes on, one more than the engine has asked for.
    int size();
    const SweepSettings& settings() const { return renderer_.sweep().settings; }
    FrameMeta meta(int index);
    FrameBuffer frame(int index);
    // What the application showed after frame `index`: the operator acts on it. Ignored without an operator.
    void show(int index, const Screen& screen);

    // The stops of the sweep's path, or of the operator's plan (0 without stops).
    int plannedStops() const { return plannedStops_; }
    // The ground truth of every frame made so far.
    const SweepTruth& truth() const { return truth_; }
    // Where the operator took each frame so far (empty without an operator): the sweep again, for a replay.
    const std::vector<PathSample>& madePath() const { return madePath_; }

    double renderSeconds() const { return renderSeconds_; }
    int framesHandedOut() const { return framesHandedOut_; }

private:
    void makeNext();
    const FrameTruth& made(int index);

    const FrameRenderer& renderer_;
    Operator* guide_ = nullptr;
    bool finished_ = false;  // the operator has finished the sweep
    int touched_ = 0;        // frames the engine has asked for: the next one is made only after them
    SweepTruth truth_;
    std::vector<PathSample> madePath_;
    int plannedStops_ = 0;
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
    // The engine cannot run this kind of sweep (the note says why): its row counts neither as completed nor
    // as failed.
    bool unsupported = false;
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
