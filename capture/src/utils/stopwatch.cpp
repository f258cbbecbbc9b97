/*
 * Adds up clock differences: start notes a reading, and stop adds the time since it to a sum that
 * grows nowhere else.
 */
#include "utils/stopwatch.h"

#include <utility>

#include <opencv2/core/utility.hpp>

#include "pano/invariant.h"

namespace Retail {

Clock tickClock() {
    return [] { return static_cast<double>(cv::getTickCount()) * 1000.0 / cv::getTickFrequency(); };
}

Stopwatch::Stopwatch(Clock clock) : mClock(std::move(clock)), mRunning(false), mStartTime(0), mSumTime(0) {
    PANO_ASSERT(mClock);
}

void Stopwatch::setClock(Clock clock) {
    PANO_ASSERT(clock);
    mClock = std::move(clock);
    // Two clocks need not share a zero point, so an interval begun on the old one cannot be ended
    // on the new.
    reset();
}

void Stopwatch::start() {
    mStartTime = mClock();
    mRunning = true;
}

void Stopwatch::stop() {
    if (!mRunning) return;
    // Started at 100 and stopped at 130, this adds 30 to earlier intervals.
    mSumTime += mClock() - mStartTime;
    mRunning = false;
}

void Stopwatch::reset() {
    mRunning = false;
    mStartTime = 0;
    mSumTime = 0;
}

double Stopwatch::getTimeMilli() const {
    return mSumTime;
}

}  // namespace Retail
