// Pixels for the camera buffers and photos that fuzz targets hand to the engines.
//
// Random bytes make poor frames: nothing in them matches between two frames, so tracking, keyframes,
// snaps and stitching would never be reached. A frame's pixels are therefore either the input's own
// bytes, or a view of the simulator's shelf (one fixed scene per process) at a position and zoom the
// input gives, so that consecutive frames overlap the way a sweep's do; the input's free bytes are
// then written over the start of the view, so the fuzzer still mutates real pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"

namespace pano::fuzz {

// The layouts a view can be rendered in.
enum class PixelLayout { NV21, NV12, BGR, RGBA };

// How a frame's pixels are made, read from the input before its free bytes.
struct PixelSource {
    uint8_t mode = 0;  // even: the input's free bytes repeated; odd: a view of the shelf
    float x = 0;       // the view's left and top edges as fractions of the scene (wrapped into [0, 1))
    float y = 0;
    float zoom = 0;    // scene pixels per frame pixel: 0.5 * 2^zoom, zoom clamped to [0, 3]

    static PixelSource read(FuzzInput& input);
};

// Fills `bytes` bytes at `buffer`, the layout of a `width` x `height` picture whose rows are `stride`
// bytes apart (0: packed), as `source` says, then writes `patch` (`patchSize` bytes) over the start.
// A size that has no such layout (odd sides for the YUV layouts, a buffer too small for it) gets the
// repeated bytes instead.
void fillPixels(uint8_t* buffer, size_t bytes, PixelLayout layout, int width, int height, size_t stride,
                const PixelSource& source, const uint8_t* patch, size_t patchSize);

}  // namespace pano::fuzz
