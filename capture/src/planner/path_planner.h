#pragma once

#include <opencv2/core.hpp>

#include "frame/frame.h"
#include "stitcher/stitch_config.h"

namespace Retail {

// Decides where the next shot should be taken. Positions are frame centres in the common plane of
// the tracking image; planned shots lie gridStep pixels apart.
//
// Guided mode walks a grid of rows and columns in a snake: row 0 to the right, one step down, row 1
// to the left, down, and so on. The end of the rows is learned where the operator turns down on
// row 0 (or marked by a manual shot) and then limits every row. Free mode has no grid: the next
// shot is one step (or a step set by a manual shot) from the latest shot, in the direction the
// operator moves.
//
// mRowEnd, the right end of the rows as an x offset from mOrigin, is -1 while unknown and >= 0
// once known; 0 is a known end (rows of one column).
class PathPlanner {
public:
    // Directions of mDirection.
    enum { kNone = 0, kLeft = 1, kRight = 2, kUp = 3, kDown = 4 };

    explicit PathPlanner(const StitchConfig* config);

    void reset();
    // With every tracked preview frame (sets its direction, row and col) and every new shot.
    void update(Frame* frame);
    // Applies a manual shot request: the next shot (free mode) or the end of the rows (guided mode,
    // row 0 moving right) is placed where the phone points now, when that is between 0.1 and 0.9
    // grid steps from the latest shot. Returns 0.
    int customize();

    // Grid position of the latest shot (guided rows limited to the row end).
    cv::Point currentCenter() const;
    // Where the next shot is wanted.
    cv::Point targetCenter() const;
    int currentDirection();
    int currentRow() const;
    int currentColumn() const;
    int targetRow() const;
    int targetColumn() const;
    // How far the latest frame has moved from currentCenter along the direction; -1 without one.
    int currentDistance() const;
    // Guided corridor: whether the latest frame lies within shootDistance of the rectangle spanned
    // by currentCenter and targetCenter (borders included).
    bool isInsideRoi() const;

private:
    void updateFree(const Frame& frame);
    void updateGuided(const Frame& frame);

    const StitchConfig* mConfig;
    bool mStarted;
    cv::Point mOrigin;
    cv::Point mCurrent;
    int mDirection;
    int mRow;
    int mColumn;
    int mRowEnd;
    int mCustomDistance;
    int mCustomDirection;
};

}  // namespace Retail
