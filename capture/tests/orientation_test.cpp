// The orientation and distance checks of guided mode.
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "frame/frame.h"
#include "stitcher/stitcher.h"
#include "test_support.h"
#include "utils/utils.h"

using Retail::Frame;
using Retail::Pose;
using Retail::Stitcher;
using Retail::StitchError;
using Retail::Utils;

namespace {


class OrientationTest : public ::testing::Test {
protected:
    OrientationTest() : frame(&stitcher.mConfig, false) { EXPECT_EQ(stitcher.init(phoneConfig()), StitchError::Ok); }

    StitchError check(double yaw, double pitch, double roll, const double* rowPitch) {
        frame.pose.r[0] = yaw;
        frame.pose.r[1] = pitch;
        frame.pose.r[2] = roll;
        return stitcher.checkOrientation(&frame, rowPitch);
    }

    Stitcher stitcher;
    Frame frame;
};

}  // namespace

TEST_F(OrientationTest, TolerancesAndTheOrderOfTests) {
    const double rowPitch = deg(20);
    struct Case {
        double yaw, pitch, roll;
        bool withRowPitch;
        StitchError expected;
    } cases[] = {
        {deg(2.99), 0, 0, false, StitchError::Ok},
        {deg(3.01), 0, 0, false, StitchError::TurnRight},
        {deg(-3.01), 0, 0, false, StitchError::TurnLeft},
        {0, 0, deg(2.99), false, StitchError::Ok},
        {0, 0, deg(-2.99), false, StitchError::Ok},
        {0, 0, deg(3.01), false, StitchError::TurnClockwise},
        {0, 0, deg(-3.01), false, StitchError::TurnCounterClockwise},
        // Pitch only against a row's pitch, and then within 10 degrees of it.
        {0, deg(30), 0, false, StitchError::Ok},
        {0, deg(-30), 0, false, StitchError::Ok},
        {0, rowPitch + deg(9.99), 0, true, StitchError::Ok},
        {0, rowPitch - deg(9.99), 0, true, StitchError::Ok},
        {0, rowPitch - deg(10.01), 0, true, StitchError::TurnTop},
        {0, rowPitch + deg(10.01), 0, true, StitchError::TurnBottom},
        // The first failing test decides: yaw, then pitch, then roll.
        {deg(5), 0, deg(5), false, StitchError::TurnRight},
        {deg(-5), rowPitch + deg(15), deg(-5), true, StitchError::TurnLeft},
        {0, rowPitch - deg(15), deg(5), true, StitchError::TurnTop},
        // Angles compare modulo pi: a yaw of pi - 0.01 is a deviation of -0.01.
        {CV_PI - 0.01, 0, 0, false, StitchError::Ok},
        {0, 0, CV_PI + 0.01, false, StitchError::Ok},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(c.yaw, c.pitch, c.roll, c.withRowPitch ? &rowPitch : nullptr), c.expected)
            << c.yaw << " " << c.pitch << " " << c.roll;
}

TEST_F(OrientationTest, DistanceTolerance) {
    struct Case {
        double z;
        StitchError expected;
    } cases[] = {{0, StitchError::Ok},
                 {0.1, StitchError::Ok},
                 {-0.1, StitchError::Ok},
                 {0.1 + 1e-9, StitchError::TooClose},
                 {-0.1 - 1e-9, StitchError::TooFar}};
    for (const Case& c : cases) {
        frame.pose.t[2] = c.z;
        EXPECT_EQ(stitcher.checkPosition(&frame), c.expected) << c.z;
    }
}

// Every code names a motion of the phone by what it does to the view: "right" moves the frame's
// centre to +x on the shelf, "top" to -y, "clockwise" turns the outline's top edge clockwise on
// screen (y down). Whatever the sign conventions inside, following the advice in 1 degree steps
// must bring the view back within tolerance.
TEST_F(OrientationTest, FollowingTheAdviceCorrectsTheView) {
    const Retail::Camera& camera = *stitcher.mCamera;
    const Pose& plane = stitcher.mPlanePose;

    // The view's centre and the direction of its top edge for a pose.
    struct View {
        cv::Point2d center;
        double topEdgeAngle;
    };
    const auto viewOf = [&](const Pose& pose) {
        const cv::Mat H = Utils::findAbsoluteHomography(pose, camera, plane);
        cv::Point2d c, tl, tr;
        Utils::projectPoint(cv::Point2d(camera.cx, camera.cy), c, H.ptr<double>());
        Utils::projectPoint(cv::Point2d(0, 0), tl, H.ptr<double>());
        Utils::projectPoint(cv::Point2d(2 * camera.cx, 0), tr, H.ptr<double>());
        return View{c, std::atan2(tr.y - tl.y, tr.x - tl.x)};
    };
    // The 1 degree step of one angle that has the named effect on the view.
    const auto step = [&](const Pose& pose, StitchError code) {
        const int angle = code <= StitchError::TurnLeft ? 0 : code <= StitchError::TurnBottom ? 1 : 2;
        Pose moved;
        pose.copyTo(moved);
        moved.r[angle] += deg(1);
        const View before = viewOf(pose), after = viewOf(moved);
        // What +1 degree of the angle does: moves the view right, moves it up, turns it clockwise.
        const double change[3] = {after.center.x - before.center.x, before.center.y - after.center.y,
                                  after.topEdgeAngle - before.topEdgeAngle};
        // The codes come in pairs: right/left, top/bottom, clockwise/counter-clockwise.
        const bool firstOfPair = (static_cast<int>(code) - static_cast<int>(StitchError::TurnRight)) % 2 == 0;
        const double effect = firstOfPair ? change[angle] : -change[angle];  // > 0: +1 degree does as asked
        return std::make_pair(angle, effect > 0 ? deg(1) : -deg(1));
    };

    const double rowPitch = deg(12);
    struct Case {
        double yaw, pitch, roll;
        int maxSteps;
    } cases[] = {{deg(5), rowPitch, 0, 6},        {deg(-5), rowPitch, 0, 6},
                 {0, rowPitch + deg(15), 0, 6},   {0, rowPitch - deg(15), 0, 6},
                 {0, rowPitch, deg(5), 6},        {0, rowPitch, deg(-5), 6},
                 {deg(5), rowPitch, deg(-5), 12}, {deg(-5), rowPitch - deg(15), deg(5), 18}};
    std::set<StitchError> advised;
    for (const Case& c : cases) {
        Pose& pose = frame.pose;
        pose.reset();
        pose.t[0] = 0.4;  // somewhere along the shelf, slightly closer
        pose.t[1] = -0.2;
        pose.t[2] = 0.05;
        pose.r[0] = c.yaw;
        pose.r[1] = c.pitch;
        pose.r[2] = c.roll;
        int steps = 0;
        for (StitchError code = stitcher.checkOrientation(&frame, &rowPitch); code != StitchError::Ok;
             code = stitcher.checkOrientation(&frame, &rowPitch)) {
            advised.insert(code);
            ASSERT_LE(++steps, c.maxSteps)
                << "still " << static_cast<int>(code) << " from " << c.yaw << " " << c.pitch << " " << c.roll;
            const auto [angle, delta] = step(pose, code);
            pose.r[angle] += delta;
        }
    }
    EXPECT_EQ(advised, (std::set<StitchError>{StitchError::TurnRight, StitchError::TurnLeft, StitchError::TurnTop,
                                              StitchError::TurnBottom, StitchError::TurnClockwise,
                                              StitchError::TurnCounterClockwise}));
}
