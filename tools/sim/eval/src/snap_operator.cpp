// The operator of the snap stitcher: moves along the plan's rows, slows down as the hint box's overlap nears
// the application's snapping band so that the snap is taken nearly still, keeps level with the last snap as the
// box shows it, and goes back towards the last snap when the hint is lost, until the box comes back.
#include <algorithm>
#include <cmath>

#include "guided_operator.h"

namespace sim::eval {
namespace {

constexpr int kSnapOverlap = 50;          // percent: the application snaps at or below it (SnapPanoEngine)
constexpr double kSlowestShare = 0.15;    // of the plan's speed, right at the band
constexpr double kLevelTolerance = 0.02;  // of a frame width: closer than this, the box counts as level
constexpr double kWaitSeconds = 3;        // at the band without a snap: wait this long for the application to retry

class SnapOperator : public GuidedOperator {
public:
    using GuidedOperator::GuidedOperator;

private:
    void see(const Screen& screen, const Pose& aimThen) override {
        seen_ = std::get<SnapScreen>(screen);
        seenAim_ = aimThen;
        if (seen_->snapped) {
            ++snaps_;
            lastSnap_ = {aimThen.x, aimThen.y};
            waitingSince_ = -1;
        }
    }

    Intent decide(double time) override;

    // A leg is done once a snap lies within a quarter of a frame of its end, or the hand is that far beyond it.
    bool legDone() const {
        const Leg& leg = legs_[leg_];
        const double end = along(leg, leg.to);
        return along(leg, lastSnap_) > end - 0.25 * frameWidth_ || along(leg, position()) > end + 0.25 * frameWidth_;
    }

    std::optional<SnapScreen> seen_;
    Pose seenAim_;
    int snaps_ = 0;
    cv::Point2d lastSnap_;
    double waitingSince_ = -1;
};

Intent SnapOperator::decide(double time) {
    Intent intent;
    if (snaps_ == 0) {  // the application snaps the first picture: hold still for it
        intent.velocity = towards(legs_.front().from);
        return intent;
    }
    while (legDone())
        if (!nextLeg()) {
            intent.finished = true;
            return intent;
        }
    const Leg& leg = legs_[leg_];
    const cv::Point2d u = direction(leg);
    if (!seen_->hint) {
        // The view has lost the last snap: go back towards where it was taken until the box is shown again.
        intent.velocity = towards(lastSnap_ + 0.25 * frameWidth_ * u);
        return intent;
    }
    // Across the row: keep level with the last snap (the box's centre on the view's centre line).
    const double scale = frameWidth_ / seen_->view.width;
    double boxCentre = 0;
    for (const cv::Point2d& p : seen_->box) boxCentre += p.dot({-u.y, u.x}) / 4;
    const double viewCentre = cv::Point2d(seen_->view.width / 2.0, seen_->view.height / 2.0).dot({-u.y, u.x});
    const double across = (boxCentre - viewCentre) * scale;
    cv::Point2d level;
    if (std::abs(across) > kLevelTolerance * frameWidth_) {
        const cv::Point2d goal = cv::Point2d(seenAim_.x, seenAim_.y) + across * cv::Point2d(-u.y, u.x);
        level = towards(goal).dot({-u.y, u.x}) * cv::Point2d(-u.y, u.x);
    }
    // Along the row: slow down as the overlap nears the band, and wait there for the snap.
    double share = std::clamp((seen_->overlap - kSnapOverlap) / 25.0, kSlowestShare, 1.0);
    if (seen_->overlap <= kSnapOverlap && seen_->acceptable) {
        if (waitingSince_ < 0) waitingSince_ = time;
        share = time - waitingSince_ < kWaitSeconds ? 0 : kSlowestShare;
    }
    intent.velocity = share * cruise_ * u + level;
    return intent;
}

}  // namespace

std::unique_ptr<Operator> makeSnapOperator(const Sweep& plan) {
    return std::make_unique<SnapOperator>(plan);
}

}  // namespace sim::eval
