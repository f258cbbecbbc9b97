// The size limits of the panorama's canvas. Sizes are multiplied in 64 bits and the total picture
// area in double, so no product of int sizes can overflow.
#pragma once

#include <cstdint>

namespace SNP {

// A projected corner farther than this from the origin is no view of the panorama and no outline (it
// would also lose precision as a float).
constexpr double kMaxCorner = 1e7;

enum class CanvasCheck {
    Fits,
    NoPictureArea,            // frame 0 has no pixels
    OutOfRange,               // the bounding box has no area, or 36 864 000 pixels or more
    OverFourTimesThePictures  // the bounding box covers four times the pictures' total area or more
};

// Before drawing: frame 0 of w0 x h0 pixels, n pictures, a bounding box of W x H.
CanvasCheck checkCanvas(int w0, int h0, int64_t n, int W, int H);

// After drawing: is a W x H canvas over the limits (a side above 20000, or 16 000 001 pixels or more)?
bool isOversize(int W, int H);

}  // namespace SNP
