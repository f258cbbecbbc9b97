/*
 * Tracks the latest shot as an origin plus a row and column, and derives the direction, the next
 * target and the allowed corridor from them. update() is the entry point: a key frame moves the
 * recorded position, while a preview frame refreshes the direction and is stamped with it and the
 * target cell. In free mode the origin itself jumps to each shot and the cell stays put; in guided
 * mode the origin is fixed by the first shot and the cell moves. customize() works on the
 * direction and centre left by the last update().
 */
#include "planner/path_planner.h"

#include <algorithm>
#include <cstdlib>

namespace Retail {

namespace {

// The direction of the motion d, by its dominant axis; ties count as horizontal.
int dominantDirection(const cv::Point& d) {
    // A motion of (-3, 5) gives kDown because 3 < 5; no motion at all falls through to kLeft.
    if (std::abs(d.x) < std::abs(d.y)) return d.y <= 0 ? PathPlanner::kUp : PathPlanner::kDown;
    return d.x <= 0 ? PathPlanner::kLeft : PathPlanner::kRight;
}

}  // namespace

PathPlanner::PathPlanner(const StitchConfig* config) : mConfig(config) {
    reset();
}

void PathPlanner::reset() {
    mStarted = false;
    mRow = 0;
    mColumn = 0;
    mDirection = kNone;
    mRowEnd = -1;
    mCustomDistance = -1;
    mCustomDirection = kNone;
    mOrigin = cv::Point(0, 0);
    mCurrent = cv::Point(0, 0);
}

void PathPlanner::update(Frame* frame) {
    mCurrent = frame->center;
    if (mConfig->useFreeMode)
        updateFree(*frame);
    else
        updateGuided(*frame);
    // A key frame keeps its own row and col, which updateGuided() reads as input.
    if (!frame->isKeyFrame) {
        frame->direction = currentDirection();
        frame->row = targetRow();
        frame->col = targetColumn();
    }
}

void PathPlanner::updateFree(const Frame& frame) {
    // Until the first shot the origin follows the preview; afterwards only a shot moves it.
    if (!mStarted || frame.isKeyFrame) mOrigin = frame.center;
    if (frame.isKeyFrame) {
        mStarted = true;
        // A custom step serves one shot, so the shot that ends it also clears it.
        mCustomDistance = -1;
        mCustomDirection = kNone;
    } else if (mStarted) {
        mDirection = dominantDirection(frame.center - currentCenter());
    }
}

void PathPlanner::updateGuided(const Frame& frame) {
    const int step = mConfig->gridStep;
    if (!mStarted) mOrigin = frame.center;
    if (frame.isKeyFrame) {
        mStarted = true;
        // The first shot of row 1 ends the rows where the operator went down.
        if (mRow == 0 && frame.row == 1 && mRowEnd < 0) mRowEnd = frame.col * step;
        // A shot on row 0 at or before the known end (back on row 0 after deleting shots) makes the
        // end unknown again, so that the row can be extended. A row end set by a manual shot stays:
        // that shot lies beyond it.
        if (frame.row == 0 && mRowEnd >= 0 && frame.col * step <= mRowEnd) mRowEnd = -1;
        // Stored only after the checks above, which need the previous row to notice the step from
        // row 0 to row 1.
        mRow = frame.row;
        mColumn = frame.col;
        return;
    }
    if (!mStarted) return;
    mDirection = kNone;
    // Odd rows run back to column 0, even rows out to the end. With gridStep 100 and mRowEnd 250,
    // columns 0 to 2 go right and column 3 (300) goes down.
    if (mRow % 2 != 0)
        mDirection = mColumn != 0 ? kLeft : kDown;
    else if (mRowEnd >= 0)
        mDirection = mColumn * step < mRowEnd ? kRight : kDown;
    if (mDirection == kNone) {
        // Row 0 with its end unknown: on to the right until the operator turns down.
        const cv::Point d = frame.center - currentCenter();
        // Only the dominant axis counts, not its sign: a motion of (-30, 10) still gives kRight.
        mDirection = std::abs(d.x) < std::abs(d.y) ? kDown : kRight;
    }
}

int PathPlanner::customize() {
    const int distance = currentDistance();
    const double ratio = static_cast<double>(distance) / mConfig->gridStep;
    // Without a direction the distance is -1, so the ratio is negative and the request is ignored.
    if (ratio < 0.1 || ratio > 0.9) return 0;
    if (mConfig->useFreeMode) {
        if (mDirection != kNone) {
            mCustomDistance = distance;
            mCustomDirection = mDirection;
        }
    } else if (mRow == 0 && mDirection == kRight) {
        // At column 2 with gridStep 100 and a distance of 40 the end becomes 240: the next target
        // is clamped there, and the shot at column 3 (300) leaves it in place.
        mRowEnd = distance + mColumn * mConfig->gridStep;
    }
    return 0;
}

cv::Point PathPlanner::currentCenter() const {
    cv::Point c(mOrigin.x + mColumn * mConfig->gridStep, mOrigin.y + mRow * mConfig->gridStep);
    // The last column may lie less than a full step from its neighbour.
    if (mRowEnd >= 0) c.x = std::min(c.x, mOrigin.x + mRowEnd);
    return c;
}

cv::Point PathPlanner::targetCenter() const {
    const int step = mConfig->gridStep;
    if (mConfig->useFreeMode) {
        // The custom step applies only while the operator still moves the way they did at the
        // request.
        const int s = mCustomDistance >= 1 && mCustomDirection == mDirection ? mCustomDistance : step;
        switch (mDirection) {
            case kLeft:
                return mOrigin - cv::Point(s, 0);
            case kRight:
                return mOrigin + cv::Point(s, 0);
            case kUp:
                return mOrigin - cv::Point(0, s);
            case kDown:
                return mOrigin + cv::Point(0, s);
            default:
                return mOrigin;
        }
    }
    // Steps from the unclamped grid position: going left from column 3 with gridStep 100 and a row
    // end of 250 gives 200, not 150.
    cv::Point t(mOrigin.x + mColumn * step, mOrigin.y + mRow * step);
    if (mDirection == kLeft) t.x -= step;
    if (mDirection == kRight) t.x += step;
    if (mDirection == kDown) t.y += step;
    if (mRowEnd >= 0) t.x = std::min(t.x, mOrigin.x + mRowEnd);
    return t;
}

int PathPlanner::currentDirection() {
    // update() calls this before targetRow() and targetColumn(), which read the same mDirection.
    if (!mStarted) mDirection = kNone;
    return mDirection;
}

int PathPlanner::currentRow() const {
    return mRow;
}

int PathPlanner::currentColumn() const {
    return mColumn;
}

int PathPlanner::targetRow() const {
    if (mConfig->useFreeMode) return mRow;
    return mRow - (mDirection == kUp) + (mDirection == kDown);
}

int PathPlanner::targetColumn() const {
    if (mConfig->useFreeMode) return mColumn;
    return mColumn - (mDirection == kLeft) + (mDirection == kRight);
}

// The result is signed, so movement against the direction comes out negative.
int PathPlanner::currentDistance() const {
    const cv::Point c = currentCenter();
    switch (mDirection) {
        case kLeft:
            return c.x - mCurrent.x;
        case kRight:
            return mCurrent.x - c.x;
        case kUp:
            return c.y - mCurrent.y;
        case kDown:
            return mCurrent.y - c.y;
        default:
            return -1;
    }
}

bool PathPlanner::isInsideRoi() const {
    const cv::Point c = currentCenter();
    // Without a direction the rectangle shrinks to the current centre, leaving only the margin
    // around it.
    const cv::Point t = mDirection != kNone ? targetCenter() : c;
    const int m = mConfig->shootDistance;
    return mCurrent.x >= std::min(c.x, t.x) - m && mCurrent.x <= std::max(c.x, t.x) + m &&
           mCurrent.y >= std::min(c.y, t.y) - m && mCurrent.y <= std::max(c.y, t.y) + m;
}

}  // namespace Retail
