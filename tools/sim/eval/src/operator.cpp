/*
 * Moves the simulated hand that follows an engine's guidance. Each call of next() first delivers
 * the screens that are a reaction time old, then asks the derived operator for its intent, and
 * moves the aim by that intent over the time since the last frame. The tremor is added only to the
 * returned pose, so it never builds up in the aim. Calls must come with rising times.
 */
#include <cmath>
#include <stdexcept>

#include "guided_operator.h"

namespace sim::eval {
namespace {

constexpr double kApproachRate = 2.5;  // per second: the hand closes this share of the way to a goal each second

Tremor planTremor(const Sweep& plan) {
    cv::RNG rng(plan.settings.seed * 2654435761u + 17);  // as samplePath seeds it: the plan's own hand
    return Tremor(plan.settings.path.shake, rng);
}

}  // namespace

// Signed: negative before the leg's start, more than its length beyond its end.
double along(const Leg& leg, const cv::Point2d& p) {
    return (p - leg.from).dot(direction(leg));
}

// A leg of no length gets the x direction, which avoids a division by zero.
cv::Point2d direction(const Leg& leg) {
    const cv::Point2d d = leg.to - leg.from;
    const double length = cv::norm(d);
    return length > 0 ? d / length : cv::Point2d(1, 0);
}

GuidedOperator::GuidedOperator(const Sweep& plan) : tremor_(planTremor(plan)) {
    const SweepTruth& truth = plan.truth;
    const PathSettings& path = plan.settings.path;
    legs_ = layoutSweep(truth.sceneSize, truth.camera, path).legs;
    frameWidth_ = truth.camera.width / truth.camera.focal;
    cruise_ = path.speed * frameWidth_;
    stopSpacing_ = stopSpacing(truth.camera, path);
    row_ = legs_.front().row;
    // The ten extra seconds leave short plans some room: 300 frames at 30 fps give 3 * 10 + 10 =
    // 40 s.
    timeLimit_ = 3 * double(truth.frames.size()) / path.fps + 10;
    aim_ = {path.tiltYaw * kDegree, path.tiltPitch * kDegree, path.tiltRoll * kDegree,
            legs_.front().from.x,   legs_.front().from.y,     0};
}

// The speed is proportional to the distance left; far from the goal, the cap in next() takes over.
cv::Point2d GuidedOperator::towards(const cv::Point2d& goal) const {
    return kApproachRate * (goal - position());
}

bool GuidedOperator::nextLeg() {
    if (leg_ + 1 >= legs_.size()) return false;
    row_ = legs_[++leg_].row;
    return true;
}

std::optional<PathSample> GuidedOperator::next(double time) {
    // Everything shown a reaction time ago is seen now, with the aim of the frame it was shown for.
    while (!pending_.empty() && pending_.front().first <= time - kReactionSeconds + 1e-6) {
        // Drops aims until the front one is the latest not after the screen's frame. The
        // millisecond of slack matches a frame time of 0.0333 s to a timestamp of 33 ms. One aim
        // is always kept.
        const double shownAt = pending_.front().first;
        while (aims_.size() > 1 && aims_[1].first <= shownAt + 1e-3) aims_.pop_front();
        see(pending_.front().second, aims_.empty() ? aim_ : aims_.front().second);
        pending_.pop_front();
    }
    if (time > timeLimit_) return std::nullopt;
    const Intent intent = decide(time);
    if (intent.finished) return std::nullopt;

    // No aim is stored only on the first frame, which therefore stays at the starting pose.
    const double dt = aims_.empty() ? 0 : time - lastTime_;
    cv::Point2d v = intent.velocity;
    // Scales both components alike, so the cap changes the speed but not the direction.
    if (const double speed = cv::norm(v); speed > cruise_) v *= cruise_ / speed;
    aim_.x += v.x * dt;
    aim_.y += v.y * dt;
    aim_.yaw += intent.turn[0] * dt;
    aim_.pitch += intent.turn[1] * dt;
    aim_.roll += intent.turn[2] * dt;
    aim_.z += intent.approach * dt;
    aims_.emplace_back(time, aim_);
    lastTime_ = time;

    const std::array<double, 6> shake = tremor_.at(time);
    PathSample sample;
    sample.time = time;
    sample.pose = {aim_.yaw + shake[0], aim_.pitch + shake[1], aim_.roll + shake[2],
                   aim_.x + shake[3],   aim_.y + shake[4],     aim_.z + shake[5]};
    sample.row = row_;
    return sample;
}

std::unique_ptr<Operator> makeOperator(const std::string& engine, const Sweep& plan) {
    if (engine == "shelfsweep-free" || engine == "shelfsweep-guided") return makeCaptureOperator(plan);
    if (engine == "snappano") return makeSnapOperator(plan);
    throw std::invalid_argument("no operator follows the guidance of \"" + engine + "\"");
}

}  // namespace sim::eval
