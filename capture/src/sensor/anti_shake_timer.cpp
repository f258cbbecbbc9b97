/*
 * Times a hold with a stopwatch that progress() stops, reads and starts again, while mStarted
 * tells whether a hold is running.
 */
#include "sensor/anti_shake_timer.h"

#include <utility>

namespace Retail {

AntiShakeTimer::AntiShakeTimer(const StitchConfig* config, Clock clock)
    : mConfig(config), mMeter(std::move(clock)), mStarted(false) {}

void AntiShakeTimer::setClock(Clock clock) {
    mMeter.setClock(std::move(clock));
    // A hold begun on the old clock cannot be continued on the new one.
    mStarted = false;
}

void AntiShakeTimer::start() {
    if (mStarted) return;
    mMeter.start();
    mStarted = true;
}

bool AntiShakeTimer::started() const {
    return mStarted;
}

double AntiShakeTimer::progress() {
    if (!mStarted) return -1;
    mMeter.stop();
    const double held = mMeter.getTimeMilli();
    mMeter.start();
    // Also keeps zero out of the division; 250 ms of a 500 ms hold gives 0.5.
    if (mConfig->antiShakeTime <= 0) return 1;
    return held / mConfig->antiShakeTime;
}

void AntiShakeTimer::reset() {
    mStarted = false;
    mMeter.reset();
}

}  // namespace Retail
