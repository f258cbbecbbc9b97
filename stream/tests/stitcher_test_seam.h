// Test-only access to an engine's intake state: the started state without a stitch thread (frames are
// then stored as keyframes, as after start) and the keyframe store.
#pragma once

#include <vector>

#include "stitch/stitcher.h"

namespace stitchsdk {

class StitcherTestSeam {
public:
    // What start does to intake, without launching the thread: empty store, counters at 0, started.
    static void markStarted(Stitcher& engine) {
        engine.keyframes_.clear();
        engine.num_keyframes_ = 0;
        engine.frame_counter_ = 0;
        engine.stopped_ = false;
        engine.resetting_ = false;
    }
    static const std::vector<Frame>& keyframes(const Stitcher& engine) { return engine.keyframes_; }
    static size_t keyframeCapacity(const Stitcher& engine) { return engine.keyframes_.capacity(); }
};

}  // namespace stitchsdk
