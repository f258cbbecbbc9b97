#pragma once

#include <functional>

namespace Retail {

// A monotonic time in milliseconds. The engine's timers read one, so that tests and simulated
// sweeps can drive them from frame timestamps instead of the wall clock.
using Clock = std::function<double()>;

// The wall clock: OpenCV's tick counter, in milliseconds.
Clock tickClock();

// Accumulates the time between start and stop, like cv::TickMeter, over an injectable clock.
// start while running restarts the current interval (the time since the earlier start is dropped);
// stop without a start adds nothing.
class Stopwatch {
public:
    explicit Stopwatch(Clock clock = tickClock());

    void setClock(Clock clock);
    void start();
    void stop();
    void reset();
    // The accumulated time of the completed intervals.
    double getTimeMilli() const;

private:
    Clock mClock;
    bool mRunning;
    double mStartTime;
    double mSumTime;
};

}  // namespace Retail
