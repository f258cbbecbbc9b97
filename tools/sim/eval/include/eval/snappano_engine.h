// The snap stitcher (libsnappano) as an application drives it.
#pragma once

#include "eval/engine.h"

namespace sim::eval {

// Tracks every frame of the sweep and snaps whenever the hint is acceptable and the last snap covers
// at most `maxOverlap` percent of the view; the first frame starts the panorama. Reports the
// pictures of the last panorama it was given, and in its note the snaps tried and the milliseconds
// per snap and per tracked frame. Needs NV21 buffers at orientation 90.
class SnapPanoEngine : public Engine {
public:
    explicit SnapPanoEngine(int maxOverlap = 50) : maxOverlap_(maxOverlap) {}

    std::string name() const override { return "snappano"; }
    EngineOutput run(FrameFeed& feed) override;

private:
    int maxOverlap_;
};

}  // namespace sim::eval
