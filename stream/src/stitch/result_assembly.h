// Turning the assembled StitchResult into the record the result callback receives.
#pragma once

#include "frame_data.h"
#include "stitch/stitch_result.h"

namespace stitchsdk {

// Fills `output` from `result`: numImages (the number of keyframe paths), score, feature sizes, panorama
// size (0 x 0 without a panorama), panoPath (at most 255 characters, terminated) and a fresh malloc'd
// buffer of numImages row-major 3 x 3 float matrices (null when numImages is 0; the previous buffer is
// freed). numBoxes and boxData are left alone. 0; -1 when the buffer cannot be allocated (homography is
// then null).
//
// The matrices are the layout's global placements, without the painting offset and the final reduction:
// panorama pixel = s x (M p - o), where o is the top-left corner of the bounding box of all keyframe
// corners mapped by the matrices, and s = panoWidth / (painted width), 1 when no reduction took place.
int convertStitchResultToOutput(const StitchResult& result, StitchOutput* output);

}  // namespace stitchsdk
