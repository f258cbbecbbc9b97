// What every guidance-following operator shares: the plan of the sweep, the hand that carries out the
// operator's intent (speed limit, tremor), and eyes that see each screen a reaction time late.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "eval/operator.h"
#include "sim/path.h"

namespace sim::eval {

constexpr double kDegree = CV_PI / 180;  // radians

// What the operator wants the phone to do during the next frame interval.
struct Intent {
    cv::Point2d velocity;   // along and across the shelf, pose units per second (the hand keeps to the plan's speed)
    cv::Vec3d turn;         // yaw, pitch, roll rates, radians per second
    double approach = 0;    // change of distance, pose units per second (positive: closer)
    bool finished = false;  // the sweep is done: no more frames
};

class GuidedOperator : public Operator {
public:
    explicit GuidedOperator(const Sweep& plan);

    std::optional<PathSample> next(double time) final;
    void show(double time, const Screen& screen) final { pending_.emplace_back(time, screen); }

protected:
    // A screen that has just been seen; `aimThen` is where the operator aimed when that frame was taken.
    virtual void see(const Screen& screen, const Pose& aimThen) = 0;
    // What to do now, having seen everything up to a reaction time ago.
    virtual Intent decide(double time) = 0;

    const Pose& aim() const { return aim_; }
    cv::Point2d position() const { return {aim_.x, aim_.y}; }
    // The velocity that brings the view's centre to `goal`, slowing down on the way in.
    cv::Point2d towards(const cv::Point2d& goal) const;
    // Moves on to the next leg of the plan; false when there is none.
    bool nextLeg();

    std::vector<Leg> legs_;   // the plan's rows and the moves between them, in pose units
    size_t leg_ = 0;          // the leg the operator is on
    double frameWidth_ = 0;   // a frame's width in pose units
    double cruise_ = 0;       // the plan's speed, pose units per second
    double stopSpacing_ = 0;  // the plan's distance between stops, pose units (0 without stops)
    int row_ = 0;             // the row of the current leg (-1 between rows)

private:
    Tremor tremor_;
    double timeLimit_ = 0;  // the operator gives up after three times the plan's duration
    double lastTime_ = 0;
    Pose aim_;                                       // the pose the operator means to hold, without the tremor
    std::deque<std::pair<double, Screen>> pending_;  // shown, not yet seen
    std::deque<std::pair<double, Pose>> aims_;       // the aim of every frame not yet seen
};

// Where `p` lies along the leg's direction, measured from `from`.
double along(const Leg& leg, const cv::Point2d& p);
cv::Point2d direction(const Leg& leg);

std::unique_ptr<Operator> makeCaptureOperator(const Sweep& plan);
std::unique_ptr<Operator> makeSnapOperator(const Sweep& plan);

}  // namespace sim::eval
