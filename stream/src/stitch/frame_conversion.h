// Conversion of the interface records to and from the engine's frames.
#pragma once

#include <opencv2/core.hpp>

#include "frame_data.h"
#include "stitch/frame.h"

namespace stitchsdk {

// Long side of the small grey image optical flow runs on.
inline constexpr int kFlowImageSide = 240;

// Columns x rows of the flow image of a width x height frame: 240 rows and 240 * height / width columns
// when width > height, else 240 * width / height rows and 240 columns (integer division). The frame is
// resized to that size before it is turned, so a landscape frame is squeezed unevenly; the shift
// scaling undoes it. Sides are positive.
cv::Size flowImageSize(int width, int height);

// Replaces `frame` with the frame of `input`: the full-resolution BGR image (never turned), the flow
// image (grey, turned 90 degrees clockwise when the orientation is 90), the timestamps, size,
// orientation and sensor readings, index -1 and everything else at its default. 0 on success; -1 (the
// frame then incomplete) for a null record or buffer, a side below 1, an unsupported format
// ("Unsupported format" logged: formats other than NV21 0, NV12 1, BGR 4; NV21/NV12 of odd sides), or a
// frame too narrow for a flow image. The buffer must hold the bytes its format and size call for.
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
