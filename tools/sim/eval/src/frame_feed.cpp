/*
 * Hands a sweep's frames to an engine, rendering each when it is asked for. Without a guide the
 * frames come from the finished plan; with one, they are made singly, because the operator's next
 * move depends on the screens passed to show(). A guided feed therefore grows while it is read,
 * until the operator returns no sample.
 */
#include <algorithm>

#include <opencv2/core/utility.hpp>

#include "eval/engine.h"

namespace sim::eval {
namespace {

int stopsOf(const Sweep& sweep) {
    if (sweep.settings.path.stopsPerFrameWidth <= 0) return 0;
    int stops = 0;
    for (const FrameTruth& f : sweep.truth.frames) stops = std::max(stops, f.hold + 1);
    return stops;
}

}  // namespace

FrameFeed::FrameFeed(const FrameRenderer& renderer)
    : renderer_(renderer),
      truth_(renderer.sweep().truth),
      plannedStops_(stopsOf(renderer.sweep())),
      handedOut_(truth_.frames.size(), false) {}

FrameFeed::FrameFeed(const FrameRenderer& renderer, Operator& guide)
    : renderer_(renderer), guide_(&guide), truth_(renderer.sweep().truth), plannedStops_(stopsOf(renderer.sweep())) {
    truth_.frames.clear();
}

int FrameFeed::size() {
    // Makes one more frame only when those made so far have been asked for: after frame(4)
    // touched_ is 5, so with five frames made, index 5 is added.
    if (guide_ && !finished_ && int(truth_.frames.size()) <= touched_) makeNext();
    return int(truth_.frames.size());
}

void FrameFeed::makeNext() {
    const int index = int(truth_.frames.size());
    const std::optional<PathSample> sample = guide_->next(index / settings().path.fps);
    if (!sample) {
        finished_ = true;
        return;
    }
    truth_.frames.push_back(
        makeFrameTruth(renderer_.sweep(), index, *sample, index > 0 ? &truth_.frames.back() : nullptr));
    madePath_.push_back(*sample);
    handedOut_.push_back(false);
}

// The reference holds only until another frame is made, as the vector may move its elements. An
// index beyond the sweep's end makes at() throw.
const FrameTruth& FrameFeed::made(int index) {
    while (guide_ && !finished_ && index >= int(truth_.frames.size())) makeNext();
    touched_ = std::max(touched_, index + 1);
    return truth_.frames.at(size_t(index));
}

FrameMeta FrameFeed::meta(int index) {
    const FrameTruth& f = made(index);
    return {f.index, f.timestampMs, f.sensor, f.hold};
}

FrameBuffer FrameFeed::frame(int index) {
    const FrameTruth& f = made(index);
    const int64 start = cv::getTickCount();
    FrameBuffer buffer = renderer_.render(f);
    renderSeconds_ += double(cv::getTickCount() - start) / cv::getTickFrequency();
    // A frame rendered again adds to the render time but counts once as handed out.
    if (!handedOut_[size_t(index)]) {
        handedOut_[size_t(index)] = true;
        ++framesHandedOut_;
    }
    return buffer;
}

void FrameFeed::show(int index, const Screen& screen) {
    if (guide_) guide_->show(made(index).timestampMs / 1000.0, screen);
}

}  // namespace sim::eval
