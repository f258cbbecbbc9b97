// Reaches into the engine for tests that seed a stitch result without running a stitch thread.
#pragma once

#include <vector>

#include "stitch/stitcher.h"

namespace stitchsdk {

class StitcherTestPeer {
public:
    static StitchResult& result(Stitcher& stitcher) { return stitcher.stitch_result; }
    static std::vector<Frame>& keyframes(Stitcher& stitcher) { return stitcher.keyframes_; }
    static const StitchOutput& output(const Stitcher& stitcher) { return *stitcher.stitch_output_; }
};

}  // namespace stitchsdk
