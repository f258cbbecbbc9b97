// The operator of the guided capture stitcher: holds still until the first shot, then moves along the plan's
// rows, brings the view's centre onto the target the overlay shows and holds it there until the shot, turns and
// steps as the orientation and distance codes say, waits while tracking is lost and goes back to the last shot
// when told to (202).
#include <cmath>
#include <limits>

#include "guided_operator.h"
#include "stitcher/stitch_error.h"

namespace sim::eval {
namespace {

using Retail::StitchError;

constexpr double kTurnRate = 4 * kDegree;  // radians per second
constexpr double kStepRate = 0.05;         // pose units per second, closer or back
constexpr double kGiveUpSeconds = 6;       // held on a target this long without a shot: go on to the next

// Positions of the status array (getTrackingStatus).
constexpr size_t kTracked = 0, kShot = 2, kWidth = 4, kCentreX = 7, kCentreY = 8, kTargetX = 27, kTargetY = 28;

class CaptureOperator : public GuidedOperator {
public:
    using GuidedOperator::GuidedOperator;

private:
    void see(const Screen& screen, const Pose& aimThen) override {
        seen_ = std::get<CaptureScreen>(screen);
        seenAim_ = aimThen;
        if (seen_->overlay.size() > kShot && seen_->overlay[kShot] == 1) {
            ++shots_;
            lastShot_ = {aimThen.x, aimThen.y};
        }
    }

    Intent decide(double time) override;

    // The rows and the moves between them: a leg is done once a shot lies within half a stop of its end, or the
    // hand is half a stop beyond it.
    bool legDone() const {
        const Leg& leg = legs_[leg_];
        const double end = along(leg, leg.to);
        return along(leg, lastShot_) > end - 0.5 * stopSpacing_ || along(leg, position()) > end + 0.5 * stopSpacing_;
    }

    // On to the next leg of the plan, with nothing given up there yet; false when there is none.
    bool advance() {
        heldSince_ = -1;
        skipTo_ = -std::numeric_limits<double>::infinity();
        return nextLeg();
    }

    // Where the overlay's target lies, in pose units, if it shows one.
    std::optional<cv::Point2d> target() const {
        const std::vector<float>& o = seen_->overlay;
        if (o.size() <= kTargetY || o[kTracked] != 1 || o[kWidth] <= 0) return std::nullopt;
        const double scale = frameWidth_ / o[kWidth];  // the overlay is drawn over the view
        return cv::Point2d(seenAim_.x, seenAim_.y) +
               scale * cv::Point2d(o[kTargetX] - o[kCentreX], o[kTargetY] - o[kCentreY]);
    }

    std::optional<CaptureScreen> seen_;
    Pose seenAim_;
    int shots_ = 0;
    cv::Point2d lastShot_;
    double heldSince_ = -1;
    double skipTo_ = -std::numeric_limits<double>::infinity();  // along the leg: targets before it are given up
};

Intent CaptureOperator::decide(double time) {
    Intent intent;
    // Orientation and distance: turn or step as the code says, whatever else the operator does.
    switch (seen_ ? StitchError(seen_->status) : StitchError::Ok) {
        case StitchError::TurnRight:
            intent.turn[0] = -kTurnRate;
            break;
        case StitchError::TurnLeft:
            intent.turn[0] = kTurnRate;
            break;
        case StitchError::TurnTop:
            intent.turn[1] = kTurnRate;
            break;
        case StitchError::TurnBottom:
            intent.turn[1] = -kTurnRate;
            break;
        case StitchError::TurnClockwise:
            intent.turn[2] = -kTurnRate;
            break;
        case StitchError::TurnCounterClockwise:
            intent.turn[2] = kTurnRate;
            break;
        case StitchError::TooFar:
            intent.approach = kStepRate;
            break;
        case StitchError::TooClose:
            intent.approach = -kStepRate;
            break;
        default:
            break;
    }
    if (shots_ == 0) {  // the first shot is taken wherever the view is held still
        intent.velocity = towards(legs_.front().from);
        return intent;
    }
    while (legDone())
        if (!advance()) {
            intent.finished = true;
            return intent;
        }
    const Leg& leg = legs_[leg_];
    if (seen_->status == int(StitchError::ReturnToLastLocation)) {
        intent.velocity = towards(lastShot_);
        return intent;
    }
    if (seen_->overlay.empty() || seen_->overlay[kTracked] != 1 || seen_->status == int(StitchError::TooFewMatches))
        return intent;  // tracking is lost: hold still until it comes back
    const std::optional<cv::Point2d> goal = target();
    // Right after a shot the overlay may point back at it: only a target ahead is the next stop.
    if (goal && along(leg, *goal) > along(leg, lastShot_) + 0.3 * stopSpacing_ && along(leg, *goal) > skipTo_) {
        if (along(leg, *goal) > along(leg, leg.to) + 0.5 * stopSpacing_) {
            // The next shot would lie beyond the end of the row: the row is done.
            if (!advance()) intent.finished = true;
            return intent;
        }
        if (cv::norm(*goal - position()) < 0.1 * stopSpacing_) {
            if (heldSince_ < 0) heldSince_ = time;
            if (time - heldSince_ > kGiveUpSeconds) skipTo_ = along(leg, *goal) + 0.3 * stopSpacing_;
        } else {
            heldSince_ = -1;
        }
        intent.velocity = towards(*goal);
        return intent;
    }
    intent.velocity = cruise_ * direction(leg);
    return intent;
}

}  // namespace

std::unique_ptr<Operator> makeCaptureOperator(const Sweep& plan) {
    return std::make_unique<CaptureOperator>(plan);
}

}  // namespace sim::eval
