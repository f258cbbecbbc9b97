#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "sim/path.h"

namespace sim {
namespace {

constexpr double kDegree = CV_PI / 180;

// Hand tremor: per degree of freedom, three sinusoids of random frequency (0.3-4 Hz) and phase.
class Tremor {
public:
    Tremor(double strength, cv::RNG& rng) {
        const double amplitude[6] = {0.35 * kDegree, 0.35 * kDegree, 0.5 * kDegree, 0.003, 0.003, 0.006};
        for (int dof = 0; dof < 6; ++dof)
            for (auto& wave : waves_[dof])
                wave = {strength * amplitude[dof] / std::sqrt(3.0), rng.uniform(0.3, 4.0), rng.uniform(0.0, 2 * CV_PI)};
    }

    std::array<double, 6> at(double t) const {
        std::array<double, 6> offset{};
        for (int dof = 0; dof < 6; ++dof)
            for (const auto& w : waves_[dof])
                offset[dof] += w.amplitude * std::sin(2 * CV_PI * w.frequency * t + w.phase);
        return offset;
    }

private:
    struct Wave {
        double amplitude, frequency, phase;
    };
    std::array<std::array<Wave, 3>, 6> waves_{};
};

// Piecewise constant speed factors along the path.
class SpeedProfile {
public:
    SpeedProfile(double change, double frameWidth, double length, cv::RNG& rng) {
        double s = 0;
        do {
            ends_.push_back(s += frameWidth * rng.uniform(0.5, 1.5));
            factors_.push_back(1 + change * rng.uniform(-1.0, 1.0));
        } while (s < length);
    }

    double at(double s) const {
        const size_t k = std::upper_bound(ends_.begin(), ends_.end(), s) - ends_.begin();
        return factors_[std::min(k, factors_.size() - 1)];
    }

private:
    std::vector<double> ends_, factors_;
};

struct Position {
    cv::Point2d point;
    int row;
};

Position positionAt(const std::vector<Leg>& legs, double s) {
    for (const Leg& leg : legs) {
        const double length = cv::norm(leg.to - leg.from);
        if (s <= length) return {leg.from + (length > 0 ? (s / length) : 0.0) * (leg.to - leg.from), leg.row};
        s -= length;
    }
    return {legs.back().to, legs.back().row};
}

}  // namespace

std::vector<PathSample> samplePath(const PathSettings& settings, const std::vector<Leg>& legs, double frameWidth,
                                   unsigned seed) {
    if (legs.empty() || settings.fps <= 0 || settings.speed <= 0 || settings.speedChange < 0 ||
        settings.speedChange >= 1 || settings.shake < 0)
        throw std::invalid_argument("path needs legs, a positive frame rate and speed, a speed change in [0, 1)");
    for (const Pause& pause : settings.pauses)
        if (pause.at < 0 || pause.at > 1 || pause.seconds < 0)
            throw std::invalid_argument("a pause needs a place in [0, 1] and a duration of at least 0 seconds");
    double length = 0;
    for (const Leg& leg : legs) length += cv::norm(leg.to - leg.from);

    cv::RNG rng(seed * 2654435761u + 17);
    const Tremor tremor(settings.shake, rng);
    const SpeedProfile profile(settings.speedChange, frameWidth, length, rng);
    std::vector<Pause> pauses = settings.pauses;
    std::sort(pauses.begin(), pauses.end(), [](const Pause& a, const Pause& b) { return a.at < b.at; });
    size_t nextPause = 0;
    long holdFrames = 0;

    const double dt = 1 / settings.fps, speed = settings.speed * frameWidth;
    std::vector<PathSample> samples;
    double s = 0;
    for (int i = 0; settings.maxFrames <= 0 || i < settings.maxFrames; ++i) {
        PathSample sample;
        sample.time = i * dt;
        const Position at = positionAt(legs, s);
        const std::array<double, 6> shake = tremor.at(sample.time);
        sample.pose = {settings.tiltYaw * kDegree + shake[0],
                       settings.tiltPitch * kDegree + shake[1],
                       settings.tiltRoll * kDegree + shake[2],
                       at.point.x + shake[3],
                       at.point.y + shake[4],
                       shake[5]};
        sample.row = at.row;
        samples.push_back(sample);

        if (holdFrames > 0) {
            --holdFrames;
            continue;
        }
        if (s >= length && nextPause >= pauses.size()) break;
        double next = std::min(length, s + speed * profile.at(s) * dt);
        if (nextPause < pauses.size() && pauses[nextPause].at * length <= next) {
            next = std::max(s, pauses[nextPause].at * length);
            holdFrames = std::lround(pauses[nextPause++].seconds * settings.fps);
        }
        s = next;
    }
    return samples;
}

}  // namespace sim
