// Reaches into an engine for tests: its keyframe store (read while no pair is in flight, or after the
// stitch thread has ended), its result and output record (seeded for assembly without a stitch thread),
// and an intake taking keyframes with no stitch thread behind it.
#pragma once

#include <vector>

#include "stitch/stitcher.h"

namespace stitchsdk {

class StitcherTestPeer {
public:
    static std::vector<Frame>& keyframes(Stitcher& stitcher) { return stitcher.keyframes_; }
    static size_t keyframeCapacity(const Stitcher& stitcher) { return stitcher.keyframes_.capacity(); }
    static StitchResult& result(Stitcher& stitcher) { return stitcher.stitch_result; }
    static const StitchOutput& output(const Stitcher& stitcher) { return *stitcher.stitch_output_; }

    // Intake takes keyframes as after start, but no stitch thread runs.
    static void takeKeyframesWithoutThread(Stitcher& stitcher) {
        stitcher.stopped_ = false;
        stitcher.taking_keyframes_ = true;
    }
};

}  // namespace stitchsdk
