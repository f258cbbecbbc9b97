// Reaches into an engine for tests: its keyframe store (read while no pair is in flight, or after the
// stitch thread has ended), its result and output record (seeded for assembly without a stitch thread),
// and the stitch thread's work run on the test's own thread.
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

    // Intake takes keyframes as after start, but no stitch thread runs: the test does its work.
    static void takeKeyframesWithoutThread(Stitcher& stitcher) {
        stitcher.stopped_ = false;
        stitcher.taking_keyframes_ = true;
    }
    // One pass of the stitch thread: the first keyframe, then every stored one paired with the one before.
    static bool processPendingKeyframes(Stitcher& stitcher) { return stitcher.processPendingKeyframes(); }
    // What the stitch thread does once stop is asked: the last pass and the assembly. 0 with a result.
    static int finishAsStopped(Stitcher& stitcher) {
        stitcher.stopped_ = true;
        return stitcher.runStitchLoop();
    }
};

}  // namespace stitchsdk
