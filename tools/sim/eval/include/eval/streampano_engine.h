// The streaming stitcher (libstreampano) as an application drives it, through its function interface.
#pragma once

#include <vector>

#include "eval/engine.h"

namespace sim::eval {

// Feeds every frame of the sweep at its timestamp (NV21, NV12 and BGR buffers as they are; other formats
// turned upright to BGR first), stops the stitcher and reports the keyframes of its panorama, read back from
// "panorama.jpg". Default configuration of the tools: SIFT at 640 x 480, brute-force matching. Its finish time
// is stop until the result: the remaining pairs and the assembly.
class StreamPanoEngine : public Engine {
public:
    std::string name() const override { return "streampano"; }
    EngineOutput run(FrameFeed& feed) override;
};

// The frames the streaming stitcher keeps as keyframes on this sweep: its intake and stitch thread run on every
// frame as above, then the stitch is reset.
std::vector<int> streamPanoKeyframes(FrameFeed& feed);

}  // namespace sim::eval
