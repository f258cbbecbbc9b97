// The guided capture stitcher (libshelfsweep's engine) as an evaluation row: it tracks every frame
// with its sensor reading, shoots where the operator holds still and stitches each shot, as an
// application drives it; the shots' placements come from the task's info.json.
#pragma once

#include <string>

#include "eval/engine.h"

namespace sim::eval {

class ShelfSweepEngine : public Engine {
public:
    explicit ShelfSweepEngine(bool freeMode) : freeMode_(freeMode) {}
    std::string name() const override { return freeMode_ ? "shelfsweep-free" : "shelfsweep-guided"; }
    // Needs NV21 or NV12 buffers of a phone held upright (orientation 90) in the ratio 4 : 3, and a
    // stop-and-go sweep: the stitcher shoots only where the view is held still for 500 ms.
    EngineOutput run(FrameFeed& feed) override;

private:
    bool freeMode_;
};

}  // namespace sim::eval
