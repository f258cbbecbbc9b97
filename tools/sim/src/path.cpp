/*
 * Turns a route of legs into the timed pose of every frame. The legs are treated as one arc
 * length, along which samplePath advances at a varying speed and halts at holds sorted by place.
 * The position found there gets the tilt, the yaw ramp and the tremor added. Tremor and speed
 * profile draw from the same random generator one after the other, so the order of their
 * construction is part of what a seed produces.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "sim/path.h"

namespace sim {
namespace {

constexpr double kDegree = CV_PI / 180;

// Piecewise constant speed factors along the path.
class SpeedProfile {
public:
    // Draws sections of 0.5 to 1.5 frame widths until they reach the end of the path; even a path
    // of length 0 gets one. frameWidth must be positive for the sections to add up. With change
    // below 1, each factor stays above 0, so the phone keeps moving forward.
    SpeedProfile(double change, double frameWidth, double length, cv::RNG& rng) {
        double s = 0;
        do {
            ends_.push_back(s += frameWidth * rng.uniform(0.5, 1.5));
            factors_.push_back(1 + change * rng.uniform(-1.0, 1.0));
        } while (s < length);
    }

    double at(double s) const {
        const size_t k = std::upper_bound(ends_.begin(), ends_.end(), s) - ends_.begin();
        // The clamp covers s at or beyond the last end, where upper_bound returns an index past
        // the list.
        return factors_[std::min(k, factors_.size() - 1)];
    }

private:
    std::vector<double> ends_, factors_;
};

struct Position {
    cv::Point2d point;
    int row;
};

// The point at arc length s. A point where two legs meet belongs to the row leg: the end of a row
// to that row, the end of a move between rows to the row it reaches.
Position positionAt(const std::vector<Leg>& legs, double s) {
    constexpr double kTolerance = 1e-9;  // the arc length is a sum of leg lengths
    for (size_t i = 0; i < legs.size(); ++i) {
        const Leg& leg = legs[i];
        const double length = cv::norm(leg.to - leg.from);
        const bool handOver = leg.row < 0 && i + 1 < legs.size() && s >= length - kTolerance;
        if (s <= length + kTolerance && !handOver) {
            // A leg of zero length, such as a row with room for just one frame, yields its start
            // instead of a division by zero.
            const double f = length > 0 ? std::clamp(s / length, 0.0, 1.0) : 0.0;
            return {leg.from + f * (leg.to - leg.from), leg.row};
        }
        s -= length;
    }
    return {legs.back().to, legs.back().row};
}

// A place along the path (arc length in pose units) where the phone is held still.
struct Hold {
    double s;
    double seconds;
};

// The pauses of the settings and, with stop and go, a stop every spacing along each row leg.
std::vector<Hold> holdsAlong(const PathSettings& settings, const std::vector<Leg>& legs, double length,
                             double frameWidth) {
    std::vector<Hold> holds;
    for (const Pause& pause : settings.pauses) holds.push_back({pause.at * length, pause.seconds});
    if (settings.stopsPerFrameWidth > 0) {
        const double spacing = frameWidth / settings.stopsPerFrameWidth;
        double start = 0;
        // Stops are counted afresh from the start of each row, and moves between rows get none.
        // The tolerance admits a stop at the row's very end, and std::min then keeps it from
        // passing that end.
        for (const Leg& leg : legs) {
            const double legLength = cv::norm(leg.to - leg.from);
            if (leg.row >= 0)
                for (int k = 0; k * spacing <= legLength + 1e-9; ++k)
                    holds.push_back({start + std::min(k * spacing, legLength), settings.stopSeconds});
            start += legLength;
        }
    }
    // The position in this order becomes the hold number in the samples. Stable sorting puts a
    // pause before a stop at the same place, as pauses were added first.
    std::stable_sort(holds.begin(), holds.end(), [](const Hold& a, const Hold& b) { return a.s < b.s; });
    return holds;
}

// The yaw ramp's share of its turn at time t.
double rampFraction(const YawRamp& ramp, double t) {
    if (t < ramp.start) return 0;
    // A ramp of 0 seconds is a jump to the full turn. With start 2 and seconds 4, t = 3 gives
    // 0.25.
    return ramp.seconds > 0 ? std::min(1.0, (t - ramp.start) / ramp.seconds) : 1.0;
}

}  // namespace

// The first three amplitudes are angles in radians, the others offsets in pose units. Random
// numbers are drawn even at strength 0, so changing the shake leaves the speed profile of a seed
// as it was.
Tremor::Tremor(double strength, cv::RNG& rng) {
    const double amplitude[6] = {0.35 * kDegree, 0.35 * kDegree, 0.5 * kDegree, 0.003, 0.003, 0.006};
    for (int dof = 0; dof < 6; ++dof)
        for (auto& wave : waves_[dof])
            wave = {strength * amplitude[dof] / std::sqrt(3.0), rng.uniform(0.3, 4.0), rng.uniform(0.0, 2 * CV_PI)};
}

std::array<double, 6> Tremor::at(double t) const {
    std::array<double, 6> offset{};
    for (int dof = 0; dof < 6; ++dof)
        for (const auto& w : waves_[dof]) offset[dof] += w.amplitude * std::sin(2 * CV_PI * w.frequency * t + w.phase);
    return offset;
}

std::vector<PathSample> samplePath(const PathSettings& settings, const std::vector<Leg>& legs, double frameWidth,
                                   unsigned seed) {
    // A speed change below 1 and a positive speed guarantee progress along the path, on which the
    // sampling loop depends to end when maxFrames sets no limit.
    if (legs.empty() || settings.fps <= 0 || settings.speed <= 0 || settings.speedChange < 0 ||
        settings.speedChange >= 1 || settings.shake < 0 || settings.stopsPerFrameWidth < 0 ||
        settings.stopSeconds < 0 || settings.yawRamp.seconds < 0)
        throw std::invalid_argument(
            "path needs legs, a positive frame rate and speed, a speed change in [0, 1), stops and durations >= 0");
    for (const Pause& pause : settings.pauses)
        if (pause.at < 0 || pause.at > 1 || pause.seconds < 0)
            throw std::invalid_argument("a pause needs a place in [0, 1] and a duration of at least 0 seconds");
    double length = 0;
    for (const Leg& leg : legs) length += cv::norm(leg.to - leg.from);

    cv::RNG rng(seed * 2654435761u + 17);
    const Tremor tremor(settings.shake, rng);
    const SpeedProfile profile(settings.speedChange, frameWidth, length, rng);
    const std::vector<Hold> holds = holdsAlong(settings, legs, length, frameWidth);
    size_t nextHold = 0;
    long holdFrames = 0;
    int heldAt = -1;

    const double dt = 1 / settings.fps, speed = settings.speed * frameWidth;
    std::vector<PathSample> samples;
    double s = 0;
    // Each pass records the frame at the current s and then chooses the s of the next one. A hold
    // found in one pass therefore first shows in the following sample.
    for (int i = 0; settings.maxFrames <= 0 || i < settings.maxFrames; ++i) {
        PathSample sample;
        sample.time = i * dt;
        const Position at = positionAt(legs, s);
        const std::array<double, 6> shake = tremor.at(sample.time);
        const double ramp = settings.yawRamp.degrees * rampFraction(settings.yawRamp, sample.time);
        sample.pose = {(settings.tiltYaw + ramp) * kDegree + shake[0],
                       settings.tiltPitch * kDegree + shake[1],
                       settings.tiltRoll * kDegree + shake[2],
                       at.point.x + shake[3],
                       at.point.y + shake[4],
                       shake[5]};
        sample.row = at.row;
        sample.hold = heldAt;
        samples.push_back(sample);

        // The arriving frame is recorded in addition to those counted here: a hold of 0.5 s at 30
        // fps sets 15 and gives 16 frames in place, which span 15 intervals.
        if (holdFrames > 0) {
            --holdFrames;
            continue;
        }
        heldAt = -1;
        // Being at the end is not enough: holds placed there still have to be served, one after
        // the other.
        if (s >= length && nextHold >= holds.size()) break;
        double next = std::min(length, s + speed * profile.at(s) * dt);
        if (nextHold < holds.size() && holds[nextHold].s <= next) {
            // Lands exactly on the hold and drops the rest of the step, so no hold is skipped
            // however fast the phone moves.
            next = std::max(s, holds[nextHold].s);
            heldAt = static_cast<int>(nextHold);
            holdFrames = std::lround(holds[nextHold++].seconds * settings.fps);
        }
        s = next;
    }
    return samples;
}

}  // namespace sim
