// The operator who follows the guidance, in a closed loop with stand-ins for the guided stitchers whose faults
// are known: a stop missed by tracking error is recovered, a lost hint is found again, and every code is
// answered by the motion it names.
#include <gtest/gtest.h>

#include <cmath>

#include "eval/engine.h"
#include "eval/operator.h"
#include "stitcher/stitch_error.h"

namespace sim::eval {
namespace {

using Retail::StitchError;

// A plan over a plain 2400 x 400 scene: 320 x 240 landscape buffers (240 x 320 upright, the capture stitcher's
// tracking size), a typical hand, at 30 fps. Nothing is rendered: the stand-ins read the truth.
Sweep plan(int stopsPerFrameWidth) {
    auto scene = std::make_shared<Scene>();
    scene->kind = "image";
    scene->image = cv::Mat(400, 2400, CV_8UC3, cv::Scalar(128, 128, 128));
    SweepSettings settings;
    settings.bufferSize = {320, 240};
    settings.path.shake = 1;
    settings.path.stopsPerFrameWidth = stopsPerFrameWidth;
    settings.seed = 4;
    return makeSweep(settings, scene);
}

// Tracking pixels (240 across the view) per pose unit.
double trackingScale(const FrameFeed& feed) {
    const Camera& camera = feed.truth().camera;
    return 240 / (camera.width / camera.focal);
}

// The guided capture stitcher in free mode as the operator sees it, with a tracking fault: once the view has
// passed two and a half grid steps it believes itself `slip` tracking pixels further left than it is (the
// fourth stop looks 16 pixels short). It shoots when the view is held within 10 pixels of the target, one grid
// step (80 pixels) right of its last shot, for 500 ms, and places each shot where it truly is.
class SlippingCaptureEngine : public Engine {
public:
    explicit SlippingCaptureEngine(double slip) : slip_(slip) {}
    std::string name() const override { return "slipping-capture"; }

    EngineOutput run(FrameFeed& feed) override {
        EngineOutput out;
        const double scale = trackingScale(feed);
        double lastShot = 0, heldSinceMs = -1, previous = 0;
        for (int i = 0; i < feed.size(); ++i) {
            const FrameMeta meta = feed.meta(i);
            const FrameTruth& f = feed.truth().frames[size_t(i)];
            const double truth = f.pose.x * scale, seen = truth - (truth > 200 ? slip_ : 0);
            const bool first = out.placements.empty();
            const double target = lastShot + 80;
            const bool steady = i > 0 && std::abs(seen - previous) < 2;
            const bool ready = first ? steady : std::abs(target - seen) < 10 && steady;
            previous = seen;
            heldSinceMs = ready ? (heldSinceMs < 0 ? double(meta.timestampMs) : heldSinceMs) : -1;
            const bool shot = ready && meta.timestampMs - heldSinceMs >= 500;
            std::vector<float> overlay(first ? 27 : 29, 0.f);
            overlay[0] = 1;
            overlay[2] = shot ? 1.f : 0.f;
            overlay[4] = 240;
            overlay[5] = 320;
            overlay[7] = float(seen);
            overlay[8] = 160;
            if (!first) {
                overlay[27] = float(target);
                overlay[28] = 160;
            }
            if (shot) {
                lastShot = seen;
                heldSinceMs = -1;
                out.placements.push_back(placementFromHomography(i, f.homography, feed.truth().camera.size()));
            }
            feed.show(i, CaptureScreen{0, overlay});
        }
        return out;
    }

private:
    double slip_;
};

int shots(const EngineOutput& out) {
    return int(out.placements.size());
}

TEST(GuidedOperatorTest, AStopMissedByTrackingErrorIsRecoveredByFollowingTheTarget) {
    const FrameRenderer renderer(plan(3));
    SlippingCaptureEngine engine(16);

    FrameFeed alongThePath(renderer);
    const int stops = alongThePath.plannedStops();
    ASSERT_GE(stops, 8);
    // Held at the true stops, the fourth looks 16 pixels short of its target, and no later stop reaches it.
    EXPECT_EQ(shots(engine.run(alongThePath)), 3);

    const std::unique_ptr<Operator> guide = makeOperator("shelfsweep-free", renderer.sweep());
    FrameFeed guided(renderer, *guide);
    EXPECT_EQ(guided.plannedStops(), stops);
    const EngineOutput out = engine.run(guided);
    EXPECT_GE(shots(out), stops);
    EXPECT_LE(shots(out), stops + 1);
    // Each shot lies one grid step from the one before, as the overlay asked, within the 10 pixels the engine
    // allows; the step over the slip is 16 pixels longer in truth. The sweep ends at the end of the row, soon
    // after the last shot was seen.
    const double scale = trackingScale(guided);
    for (size_t k = 1; k < out.placements.size(); ++k) {
        auto x = [&](size_t shot) { return guided.truth().frames[size_t(out.placements[shot].frame)].pose.x * scale; };
        EXPECT_NEAR(x(k) - x(k - 1), 80 + (k == 3 ? 16 : 0), 10) << "shot " << k;
    }
    EXPECT_LE(guided.size(), out.placements.back().frame + 15);  // done once the last shot is seen
    EXPECT_LT(guided.size(), alongThePath.size() * 3 / 2);
}

// The snap stitcher as the operator sees it: the hint box is the last snap's outline in the view (overlap in
// one dimension). Its tracking fails once, 1.5 s after the second snap, and comes back only when the view is
// within a quarter of a frame of the last snap. It snaps when the hint is acceptable and covers at most half
// the view, and places each snap where it truly is.
class GlitchingSnapEngine : public Engine {
public:
    std::string name() const override { return "glitching-snap"; }

    EngineOutput run(FrameFeed& feed) override {
        EngineOutput out;
        const Camera& camera = feed.truth().camera;
        const double frameWidth = camera.width / camera.focal;
        double lastSnap = 0;
        int64_t glitchAtMs = -1;
        bool glitched = false, lost = false;
        for (int i = 0; i < feed.size(); ++i) {
            const FrameMeta meta = feed.meta(i);
            const FrameTruth& f = feed.truth().frames[size_t(i)];
            const double offset = (lastSnap - f.pose.x) / frameWidth;  // the last snap, in frame widths to the right
            if (out.placements.size() == 2 && glitchAtMs < 0) glitchAtMs = meta.timestampMs + 1500;
            if (!glitched && glitchAtMs >= 0 && meta.timestampMs >= glitchAtMs) lost = glitched = true;
            if (lost && std::abs(offset) < 0.25) lost = false;
            SnapScreen screen;
            const int overlap = int(100 * std::max(0.0, 1 - std::abs(offset)));
            screen.hint = !out.placements.empty() && !lost && overlap >= 15;
            if (screen.hint) {
                screen.view = {180, 240};
                const double left = offset * 180;
                screen.box = {cv::Point2d(left, 0), cv::Point2d(left + 180, 0), cv::Point2d(left + 180, 240),
                              cv::Point2d(left, 240)};
                screen.overlap = overlap;
                screen.acceptable = true;
            }
            if (out.placements.empty() || (screen.hint && screen.overlap <= 50)) {
                screen.snapped = true;
                lastSnap = f.pose.x;
                out.placements.push_back(placementFromHomography(i, f.homography, camera.size()));
            }
            feed.show(i, screen);
        }
        return out;
    }
};

TEST(GuidedOperatorTest, ALostHintIsFoundAgainByGoingBackToTheLastSnap) {
    const FrameRenderer renderer(plan(2));
    GlitchingSnapEngine engine;

    FrameFeed alongThePath(renderer);
    const int stops = alongThePath.plannedStops();
    ASSERT_GE(stops, 10);
    EXPECT_EQ(shots(engine.run(alongThePath)), 2);  // the view never comes back after the glitch

    const std::unique_ptr<Operator> guide = makeOperator("snappano", renderer.sweep());
    FrameFeed guided(renderer, *guide);
    const EngineOutput out = engine.run(guided);
    EXPECT_GE(shots(out), stops - 1);
    EXPECT_LE(shots(out), stops + 1);
    // The snaps cover the row: the last one lies within a quarter of a frame of its end.
    const Camera& camera = guided.truth().camera;
    const SweepLayout layout = layoutSweep(guided.truth().sceneSize, camera, renderer.sweep().settings.path);
    const double lastX = guided.truth().frames[size_t(out.placements.back().frame)].pose.x;
    EXPECT_GT(lastX, layout.legs.front().to.x - 0.3 * camera.width / camera.focal);
}

// Reports a guidance code while one degree of freedom of the pose lies outside [low, high], as the guided capture
// stitcher's orientation and distance checks do, and never shoots.
class OrientationEngine : public Engine {
public:
    OrientationEngine(int dof, double low, double high, StitchError above, StitchError below)
        : dof_(dof), low_(low), high_(high), above_(above), below_(below) {}
    std::string name() const override { return "orientation"; }

    EngineOutput run(FrameFeed& feed) override {
        for (int i = 0; i < feed.size() && i < 120; ++i) {
            feed.meta(i);
            const Pose& p = feed.truth().frames[size_t(i)].pose;
            const double value[] = {p.yaw, p.pitch, p.roll, p.x, p.y, p.z};
            const StitchError code = value[dof_] > high_ ? above_ : value[dof_] < low_ ? below_ : StitchError::Ok;
            std::vector<float> overlay(27, 0.f);
            overlay[0] = 1;
            overlay[1] = float(int(code));
            feed.show(i, CaptureScreen{int(code), overlay});
        }
        return {};
    }

private:
    int dof_;
    double low_, high_;
    StitchError above_, below_;
};

// Each code names the motion that brings the pose back within its tolerance (guided mode's meanings).
TEST(GuidedOperatorTest, EveryOrientationAndDistanceCodeIsAnsweredByTheMotionItNames) {
    constexpr double kDegree = CV_PI / 180;
    const struct {
        const char* name;
        int dof;              // yaw, pitch, roll, x, y, z
        double startDegrees;  // the plan's tilt in that angle
        double low, high;
        StitchError above, below;
    } cases[] = {
        {"turned left: turn right", 0, 6, -3 * kDegree, 3 * kDegree, StitchError::TurnRight, StitchError::TurnLeft},
        {"turned right: turn left", 0, -6, -3 * kDegree, 3 * kDegree, StitchError::TurnRight, StitchError::TurnLeft},
        {"tilted up: tilt down", 1, 15, -10 * kDegree, 10 * kDegree, StitchError::TurnBottom, StitchError::TurnTop},
        {"tilted down: tilt up", 1, -15, -10 * kDegree, 10 * kDegree, StitchError::TurnBottom, StitchError::TurnTop},
        {"rolled anticlockwise", 2, 6, -3 * kDegree, 3 * kDegree, StitchError::TurnClockwise,
         StitchError::TurnCounterClockwise},
        {"rolled clockwise", 2, -6, -3 * kDegree, 3 * kDegree, StitchError::TurnClockwise,
         StitchError::TurnCounterClockwise},
        // The plan starts at the shooting distance; these limits put it too close, then too far.
        {"too close: step back", 5, 0, -0.1, -0.05, StitchError::TooClose, StitchError::TooFar},
        {"too far: step closer", 5, 0, 0.05, 0.1, StitchError::TooClose, StitchError::TooFar},
    };
    for (const auto& c : cases) {
        Sweep start = plan(3);
        double* tilt[] = {&start.settings.path.tiltYaw, &start.settings.path.tiltPitch, &start.settings.path.tiltRoll};
        if (c.dof < 3) *tilt[c.dof] = c.startDegrees;
        const FrameRenderer renderer(start);
        const std::unique_ptr<Operator> guide = makeOperator("shelfsweep-guided", start);
        FrameFeed feed(renderer, *guide);
        OrientationEngine(c.dof, c.low, c.high, c.above, c.below).run(feed);
        auto value = [&](const Pose& p) {
            const double v[] = {p.yaw, p.pitch, p.roll, p.x, p.y, p.z};
            return v[c.dof];
        };
        const double before = value(feed.truth().frames.front().pose), after = value(feed.truth().frames.back().pose);
        const double tremor = c.dof < 3 ? 0.7 * kDegree : 0.01;
        EXPECT_TRUE(before < c.low || before > c.high) << c.name;
        EXPECT_GT(after, c.low - tremor) << c.name;
        EXPECT_LT(after, c.high + tremor) << c.name;
    }
}

}  // namespace
}  // namespace sim::eval
