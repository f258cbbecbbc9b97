#pragma once

#include "stitcher/stitch_config.h"
#include "utils/stopwatch.h"

namespace Retail {

// Measures how long the view has been held on target: started by the first frame that is ready to
// shoot, reset by any frame that is not. progress() reaches 1 after antiShakeTime milliseconds.
class AntiShakeTimer {
public:
    explicit AntiShakeTimer(const StitchConfig* config, Clock clock = tickClock());

    void setClock(Clock clock);
    // Starts the timer; a running timer is left alone.
    void start();
    bool started() const;
    // -1 when not running, else the held time as a fraction of antiShakeTime. A hold time of 0 or
    // less is met at once (1).
    double progress();
    void reset();

private:
    const StitchConfig* mConfig;
    Stopwatch mMeter;
    bool mStarted;
};

}  // namespace Retail
