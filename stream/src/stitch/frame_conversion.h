// Conversion of the interface records to and from the engine's frames.
#pragma once

#include <opencv2/core.hpp>

#include "frame_data.h"
#include "stitch/frame.h"

namespace stitchsdk {

// Long side of the small grey image optical flow runs on.
inline constexpr int kFlowImageSide = 240;
// Shortest side a flow image may have. The flow keypoint detector works on a pyramid of 8 levels, each 1.2
// times smaller, with sides rounded to the nearest pixel: a side of 1 pixel rounds to 0 at the fifth level
// (1 / 1.2^4 = 0.48) and the detector throws, while 2 pixels stay at least 1 down to the last (2 / 1.2^7 = 0.56).
inline constexpr int kMinFlowImageSide = 2;
// So a frame's long side may be at most this many times its short side: the flow image's short side is
// 240 x short / long pixels (integer division), at least 2 exactly when long <= 120 x short.
inline constexpr int kMaxSideRatio = kFlowImageSide / kMinFlowImageSide;

// Columns x rows of the flow image of a width x height frame: 240 rows and 240 * height / width columns
// when width > height, else 240 * width / height rows and 240 columns (integer division). The frame is
// resized to that size before it is turned, so a landscape frame is squeezed unevenly; the shift
// scaling undoes it. Sides are positive.
cv::Size flowImageSize(int width, int height);

// Replaces `frame` with the frame of `input`: the full-resolution BGR image (never turned), the flow
// image (grey, turned 90 degrees clockwise when the orientation is 90), the timestamps, size,
// orientation and sensor readings, index -1 and everything else at its default. 0 on success; -1 (the
// frame then incomplete) for a null record or buffer, a side below 1, an unsupported format
// ("Unsupported format" logged: formats other than NV21 0, NV12 1, BGR 4; NV21/NV12 of odd sides). Frames
// the flow cannot take are refused (logged) before any pixel is read: a side above kMaxFrameSide, or a long
// side more than kMaxSideRatio times the short one. The buffer must hold the bytes its format and size call
// for.
int convertFrameDataInputToFrame(const FrameDataInput* input, Frame& frame);

// Fills `output` from `frame`: isKeyframe, both paths (at most 255 characters, terminated), quality,
// moveDirection, and one box per unit as fractions of the displayed frame (x and width over the
// displayed width, y and height over the displayed height; the sides swap at orientation 90). boxData
// is reallocated to the number of units, or freed and null without units; numBoxes is set only once
// the buffer holds that many boxes. 0 on success; -1 for a null record, or when the box buffer cannot
// be allocated (boxData then keeps its old buffer and numBoxes is 0).
int convertFrameToFrameDataOutput(const Frame& frame, FrameDataOutput* output);

// The frame as the operator sees it: width and height swapped at orientation 90.
cv::Size displayedSize(const Frame& frame);

}  // namespace stitchsdk
