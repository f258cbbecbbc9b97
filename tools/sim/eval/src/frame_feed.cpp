#include <opencv2/core/utility.hpp>

#include "eval/engine.h"

namespace sim::eval {

FrameMeta FrameFeed::meta(int index) const {
    const FrameTruth& f = renderer_.sweep().truth.frames.at(size_t(index));
    return {f.index, f.timestampMs, f.sensor, f.hold};
}

FrameBuffer FrameFeed::frame(int index) {
    const int64 start = cv::getTickCount();
    FrameBuffer buffer = renderer_.render(index);
    renderSeconds_ += double(cv::getTickCount() - start) / cv::getTickFrequency();
    if (!handedOut_[size_t(index)]) {
        handedOut_[size_t(index)] = true;
        ++framesHandedOut_;
    }
    return buffer;
}

}  // namespace sim::eval
