// Camera buffers: pixel layouts, orientation and conversion from and to an upright picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace sim {

// NV21: Y plane, then interleaved V/U at half resolution (Android's preview default).
// NV12: Y plane, then interleaved U/V. I420: Y plane, U plane, V plane.
// BGR: packed 3 bytes per pixel. RGBA: packed 4 bytes per pixel, alpha 255.
enum class FrameFormat { NV21, NV12, I420, BGR, RGBA };

const char* formatName(FrameFormat format);  // "nv21", "nv12", "i420", "bgr", "rgba"
std::optional<FrameFormat> parseFormat(const std::string& name);
bool isYuv(FrameFormat format);
size_t bufferBytes(FrameFormat format, cv::Size size);

// Orientation of a buffer: 0 when its content is upright, 90 when it is the landscape sensor
// buffer of a phone held in portrait, whose content must be turned 90 degrees clockwise to be
// upright.
bool isValidOrientation(int orientation);

// Size of the upright picture of a buffer of `buffer` pixels.
cv::Size uprightSize(cv::Size buffer, int orientation);

// Maps buffer pixels to upright pixels: for 90, (x, y) -> (height - 1 - y, x), which is what
// cv::rotate(ROTATE_90_CLOCKWISE) does. (The capture engine turns its preview with
// (x, y) -> (height - y, x) instead, one pixel to the right.)
cv::Matx33d bufferToUpright(cv::Size buffer, int orientation);

struct FrameBuffer {
    FrameFormat format = FrameFormat::NV21;
    int width = 0;  // of the buffer, in its own orientation
    int height = 0;
    std::vector<uint8_t> data;
};

// Turns an upright 8-bit BGR picture into a buffer. YUV formats need even sizes.
FrameBuffer encodeFrame(const cv::Mat& uprightBgr, FrameFormat format, int orientation);

// The upright 8-bit BGR picture of a buffer.
cv::Mat decodeFrame(const FrameBuffer& buffer, int orientation);

}  // namespace sim
