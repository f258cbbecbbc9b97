// The shelf path planner: the guided snake, free-mode directions, manual shots and the corridor.
#include <vector>

#include <gtest/gtest.h>

#include "frame/frame.h"
#include "planner/path_planner.h"
#include "test_support.h"

using Retail::Frame;
using Retail::PathPlanner;
using Retail::StitchConfig;

namespace {

constexpr int kNone = PathPlanner::kNone, kLeft = PathPlanner::kLeft, kRight = PathPlanner::kRight,
              kUp = PathPlanner::kUp, kDown = PathPlanner::kDown;

class PathPlannerTest : public ::testing::Test {
protected:
    explicit PathPlannerTest(bool freeMode = false)
        : config(configFor(freeMode)), planner(&config), frame(&config, false) {}

    static StitchConfig configFor(bool freeMode) {
        StitchConfig c = phoneTrackingConfig();
        c.useFreeMode = freeMode;
        return c;
    }

    // A tracked preview frame centred at c; returns it with the direction, row and col it got.
    const Frame& preview(cv::Point c) {
        frame.reset();
        frame.center = c;
        planner.update(&frame);
        return frame;
    }

    // A shot centred at c, in the cell its preview frame was given.
    void shoot(cv::Point c, int row, int col) {
        frame.reset();
        frame.center = c;
        frame.row = row;
        frame.col = col;
        frame.isKeyFrame = true;
        planner.update(&frame);
    }

    StitchConfig config;
    PathPlanner planner;
    Frame frame;
};

class FreePathPlannerTest : public PathPlannerTest {
protected:
    FreePathPlannerTest() : PathPlannerTest(true) {}
};

const cv::Point kOrigin(120, 160);

cv::Point cell(int row, int col) {
    return kOrigin + cv::Point(80 * col, 80 * row);
}

}  // namespace

// A 3 x 3 snake: row 0 to the right until the operator goes down, the row end learned from the
// first shot of row 1, row 1 to the left down to column 0, then down, row 2 to the right up to the
// row end, then down again. Each shot is taken at the target of the frames before it.
TEST_F(PathPlannerTest, SnakeWalkOverThreeByThree) {
    struct Step {
        cv::Point frame;  // centre of the preview frame (the shot follows at its target)
        int direction, row, col;
        cv::Point target;
    } walk[] = {
        {cell(0, 1) + cv::Point(-75, 1), kRight, 0, 1, cell(0, 1)},
        {cell(0, 1) + cv::Point(5, 1), kRight, 0, 2, cell(0, 2)},
        {cell(0, 2) + cv::Point(1, 30), kDown, 1, 2, cell(1, 2)},  // the operator turns down
        {cell(1, 2) + cv::Point(-10, 0), kLeft, 1, 1, cell(1, 1)},
        {cell(1, 1) + cv::Point(-10, 2), kLeft, 1, 0, cell(1, 0)},
        {cell(1, 0) + cv::Point(3, 20), kDown, 2, 0, cell(2, 0)},  // column 0 reached
        {cell(2, 0) + cv::Point(30, -3), kRight, 2, 1, cell(2, 1)},
        {cell(2, 1) + cv::Point(30, 0), kRight, 2, 2, cell(2, 2)},
        {cell(2, 2) + cv::Point(-20, 30), kDown, 3, 2, cell(3, 2)},  // the row end learned on row 1
    };

    // Before the first shot every frame re-anchors the grid and has no direction.
    for (const cv::Point c : {cv::Point(100, 150), kOrigin}) {
        const Frame& f = preview(c);
        EXPECT_EQ(f.direction, kNone);
        EXPECT_EQ(f.row, 0);
        EXPECT_EQ(f.col, 0);
        EXPECT_EQ(planner.targetCenter(), c);
        EXPECT_EQ(planner.currentCenter(), c);
    }
    shoot(kOrigin, 0, 0);

    for (size_t i = 0; i < std::size(walk); ++i) {
        const Step& s = walk[i];
        const Frame& f = preview(s.frame);
        SCOPED_TRACE(testing::Message() << "step " << i);
        EXPECT_EQ(f.direction, s.direction);
        EXPECT_EQ(f.row, s.row);
        EXPECT_EQ(f.col, s.col);
        EXPECT_EQ(planner.targetCenter(), s.target);
        shoot(s.target, f.row, f.col);
        EXPECT_EQ(planner.currentCenter(), s.target);
    }
}

// Deleting back to row 0 after the row end was learned makes row 0 extensible again, also when the
// operator went down right after the first shot (a row end of 0).
TEST_F(PathPlannerTest, DeletingBackToRowZeroForgetsTheRowEnd) {
    for (const int lastColumn : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "row 0 ends at column " << lastColumn);
        planner.reset();
        preview(kOrigin);
        for (int col = 0; col <= lastColumn; ++col) shoot(cell(0, col), 0, col);
        EXPECT_EQ(preview(cell(0, lastColumn) + cv::Point(0, 40)).direction, kDown);
        shoot(cell(1, lastColumn), 1, lastColumn);
        EXPECT_EQ(preview(cell(1, lastColumn)).direction, lastColumn == 0 ? kDown : kLeft);

        // deleteLastImage hands the planner the shot that is now the latest.
        shoot(cell(0, lastColumn), 0, lastColumn);
        const Frame& f = preview(cell(0, lastColumn) + cv::Point(30, 0));
        EXPECT_EQ(f.direction, kRight);
        EXPECT_EQ(f.col, lastColumn + 1);
        EXPECT_EQ(planner.targetCenter(), cell(0, lastColumn + 1));
    }
}

// A manual shot on row 0 moving right marks the row end where the phone is: between 0.1 and 0.9
// grid steps (bounds included) from the latest shot. The row end need not be a multiple of the step.
TEST_F(PathPlannerTest, ManualRowEnd) {
    struct Case {
        int distance;
        bool applied;
    } cases[] = {{5, false}, {8, true}, {40, true}, {72, true}, {78, false}};
    for (const Case& c : cases) {
        planner.reset();
        preview(kOrigin);
        shoot(kOrigin, 0, 0);
        shoot(cell(0, 1), 0, 1);
        preview(cell(0, 1) + cv::Point(c.distance, 0));
        EXPECT_EQ(planner.currentDistance(), c.distance);
        EXPECT_EQ(planner.customize(), 0);
        const int end = c.applied ? 80 + c.distance : 160;
        EXPECT_EQ(planner.targetCenter(), kOrigin + cv::Point(end, 0)) << c.distance;
        if (!c.applied) continue;
        // The next shot is at the row end; every later row is limited to it.
        shoot(kOrigin + cv::Point(end, 0), 0, 2);
        EXPECT_EQ(planner.currentCenter(), kOrigin + cv::Point(end, 0));
        EXPECT_EQ(preview(kOrigin + cv::Point(end, 10)).direction, kDown);
        EXPECT_EQ(planner.targetCenter(), kOrigin + cv::Point(end, 80));
        shoot(kOrigin + cv::Point(end, 80), 1, 2);
        EXPECT_EQ(preview(kOrigin + cv::Point(end - 20, 80)).direction, kLeft);
        EXPECT_EQ(planner.targetCenter(), cell(1, 1));
    }

    // Nothing on another row or direction.
    planner.reset();
    preview(kOrigin);
    shoot(kOrigin, 0, 0);
    preview(kOrigin + cv::Point(0, 40));
    EXPECT_EQ(planner.currentDistance(), 40);
    planner.customize();
    EXPECT_EQ(planner.targetCenter(), cell(1, 0));
}

// The corridor from the grid point to the target, widened by shootDistance, borders included.
TEST_F(PathPlannerTest, CorridorBordersAreInside) {
    // Before the first shot every frame is its own grid point, so it is inside.
    preview(kOrigin + cv::Point(200, -100));
    EXPECT_TRUE(planner.isInsideRoi());
    preview(kOrigin);
    shoot(kOrigin, 0, 0);
    struct Case {
        cv::Point at;
        bool inside;
    } cases[] = {
        {kOrigin + cv::Point(40, 0), true},   {kOrigin + cv::Point(90, 10), true},
        {kOrigin + cv::Point(91, 0), false},  {kOrigin + cv::Point(-10, -10), true},
        {kOrigin + cv::Point(-11, 0), false}, {kOrigin + cv::Point(40, -11), false},
    };
    for (const Case& c : cases) {
        const Frame& f = preview(c.at);
        ASSERT_EQ(f.direction, kRight);
        EXPECT_EQ(planner.isInsideRoi(), c.inside) << c.at;
    }
    // Going down: the corridor turns with the direction.
    EXPECT_EQ(preview(kOrigin + cv::Point(10, 30)).direction, kDown);
    EXPECT_TRUE(planner.isInsideRoi());
    EXPECT_EQ(preview(kOrigin + cv::Point(10, -11)).direction, kDown);  // mostly vertical, but above
    EXPECT_FALSE(planner.isInsideRoi());
}

// Free mode: the next shot is one step from the latest one in the dominant direction of motion.
TEST_F(FreePathPlannerTest, DirectionOfMotion) {
    for (const cv::Point c : {cv::Point(100, 150), kOrigin}) {
        const Frame& f = preview(c);
        EXPECT_EQ(f.direction, kNone);
        EXPECT_EQ(planner.targetCenter(), c);
    }
    shoot(kOrigin, 0, 0);
    struct Case {
        cv::Point motion;
        int direction;
        cv::Point target;
    } cases[] = {
        {{30, 5}, kRight, {80, 0}}, {{-30, 29}, kLeft, {-80, 0}}, {{3, -40}, kUp, {0, -80}},
        {{-3, 40}, kDown, {0, 80}}, {{20, 20}, kRight, {80, 0}},  {{-20, -20}, kLeft, {-80, 0}},
        {{0, 0}, kLeft, {-80, 0}},  {{0, -1}, kUp, {0, -80}},
    };
    for (const Case& c : cases) {
        const Frame& f = preview(kOrigin + c.motion);
        EXPECT_EQ(f.direction, c.direction) << c.motion;
        EXPECT_EQ(f.row, 0);
        EXPECT_EQ(f.col, 0);
        EXPECT_EQ(planner.targetCenter(), kOrigin + c.target) << c.motion;
    }
    // The origin follows the latest shot.
    shoot(kOrigin + cv::Point(80, 3), 0, 0);
    preview(kOrigin + cv::Point(120, 3));
    EXPECT_EQ(planner.currentCenter(), kOrigin + cv::Point(80, 3));
    EXPECT_EQ(planner.targetCenter(), kOrigin + cv::Point(160, 3));
}

// A manual shot in free mode sets the next step in the current direction until the next shot; in
// another direction the normal step applies.
TEST_F(FreePathPlannerTest, ManualStep) {
    preview(kOrigin);
    shoot(kOrigin, 0, 0);
    preview(kOrigin + cv::Point(-60, 2));
    planner.customize();
    EXPECT_EQ(planner.targetCenter(), kOrigin + cv::Point(-60, 0));
    preview(kOrigin + cv::Point(-30, 0));
    EXPECT_EQ(planner.targetCenter(), kOrigin + cv::Point(-60, 0));
    preview(kOrigin + cv::Point(2, 30));
    EXPECT_EQ(planner.targetCenter(), kOrigin + cv::Point(0, 80));
    preview(kOrigin + cv::Point(-10, 0));
    EXPECT_EQ(planner.targetCenter(), kOrigin + cv::Point(-60, 0));
    shoot(kOrigin + cv::Point(-60, 0), 0, 0);
    preview(kOrigin + cv::Point(-70, 0));
    EXPECT_EQ(planner.targetCenter(), kOrigin + cv::Point(-140, 0));

    // Out of range or without a direction: nothing changes.
    preview(kOrigin + cv::Point(-60 - 78, 0));
    planner.customize();
    EXPECT_EQ(planner.targetCenter(), kOrigin + cv::Point(-140, 0));
    planner.reset();
    preview(kOrigin);
    EXPECT_EQ(planner.currentDistance(), -1);
    planner.customize();
    EXPECT_EQ(planner.targetCenter(), kOrigin);
}
