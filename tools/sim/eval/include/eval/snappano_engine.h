// The snap stitcher (libsnappano) as an application drives it.
#pragma once

#include "eval/engine.h"

namespace sim::eval {

// Tracks every frame of the sweep and snaps whenever the hint is acceptable and the last snap covers
// at most `maxOverlap` percent of the view; the first frame starts the panorama, and the last one is
// snapped too when the last snap covers at most kFinalSnapOverlap percent of it (the operator ends
// the sweep with a picture of the end of the shelf). Reports the
// pictures of the last panorama it was given, and in its note the snaps tried and the milliseconds
// per snap and per tracked frame. Needs NV21 buffers at orientation 90.
class SnapPanoEngine : public Engine {
public:
    static constexpr int kFinalSnapOverlap = 90;

    explicit SnapPanoEngine(int maxOverlap = 50) : maxOverlap_(maxOverlap) {}

    std::string name() const override { return "snappano"; }
    EngineOutput run(FrameFeed& feed) override;

private:
    int maxOverlap_;
};

}  // namespace sim::eval
