/*
 * Fills a frame buffer either by repeating the input's bytes or by cutting a view out of one
 * shared scene, encoding it in the requested layout and copying it row by row. The scene is
 * rendered on first use and then only read. A view that does not fit the buffer is refused before
 * anything is written, and the repeated bytes take its place.
 */
#include "fuzz/camera_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "sim/frame_format.h"
#include "sim/scene.h"

namespace pano::fuzz {
namespace {

const cv::Mat& shelf() {
    static const cv::Mat scene = sim::renderShelfScene({1, 3000, 1200, 3}).image;
    return scene;
}

float unitFraction(float value) {
    if (!std::isfinite(value)) return 0;
    const float fraction = value - std::floor(value);
    // -0.25 gives 0.75, but a tiny negative such as -1e-9 rounds up to exactly 1 in float, which
    // has to wrap to 0.
    return fraction < 1 ? fraction : 0;
}

// The upright BGR view of the shelf: frame pixel p shows scene pixel origin + scale * p.
cv::Mat view(int width, int height, const PixelSource& source) {
    const cv::Mat& scene = shelf();
    const float zoom = std::isfinite(source.zoom) ? std::clamp(source.zoom, 0.f, 3.f) : 0.f;
    const double scale = 0.5 * std::exp2(zoom);
    const double x = unitFraction(source.x) * scene.cols;
    const double y = unitFraction(source.y) * scene.rows;
    // This maps frame to scene, hence WARP_INVERSE_MAP; without the flag OpenCV would invert it.
    // At zoom 0 the scale is 0.5, so 640 frame pixels span 320 scene pixels.
    const cv::Matx23d frameToScene(scale, 0, x, 0, scale, y);
    cv::Mat out;
    cv::warpAffine(scene, out, frameToScene, cv::Size(width, height), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REFLECT);
    return out;
}

void repeat(uint8_t* buffer, size_t bytes, const uint8_t* pattern, size_t patternSize) {
    // An empty pattern would never advance the loop below, so it becomes a constant fill.
    if (patternSize == 0) {
        std::memset(buffer, 128, bytes);
        return;
    }
    for (size_t at = 0; at < bytes; at += patternSize) std::memcpy(buffer + at, pattern, std::min(patternSize, bytes - at));
}

// Writes the view into the buffer; false when the size has no such layout within `bytes`.
bool render(uint8_t* buffer, size_t bytes, PixelLayout layout, int width, int height, size_t stride,
            const PixelSource& source) {
    if (width <= 0 || height <= 0) return false;
    const bool yuv = layout == PixelLayout::NV21 || layout == PixelLayout::NV12;
    if (yuv && (width % 2 != 0 || height % 2 != 0)) return false;
    // Indexed by the PixelLayout value, so the order must match that enum.
    static constexpr sim::FrameFormat kFormats[] = {sim::FrameFormat::NV21, sim::FrameFormat::NV12,
                                                    sim::FrameFormat::BGR, sim::FrameFormat::RGBA};
    const sim::FrameFormat format = kFormats[static_cast<int>(layout)];
    // YUV planes are packed: one "row" of the copy is the whole picture.
    const size_t row = yuv ? sim::bufferBytes(format, cv::Size(width, height)) : sim::bufferBytes(format, cv::Size(width, 1));
    const size_t rows = yuv ? 1 : size_t(height);
    if (stride == 0 || yuv) stride = row;
    // The last row needs no padding: two rows of 12 bytes at stride 16 take 16 + 12 = 28 bytes.
    if (stride < row || (rows - 1) * stride + row > bytes) return false;
    const sim::FrameBuffer frame = sim::encodeFrame(view(width, height, source), format, 0);
    for (size_t r = 0; r < rows; ++r) std::memcpy(buffer + r * stride, frame.data.data() + r * row, row);
    return true;
}

}  // namespace

PixelSource PixelSource::read(FuzzInput& input) {
    PixelSource source;
    // The order and widths of these reads are the input format, 13 bytes in all. An exhausted
    // input reads mode 0 and so takes the repeated bytes.
    source.mode = input.take<uint8_t>();
    source.x = input.take<float>();
    source.y = input.take<float>();
    source.zoom = input.take<float>();
    return source;
}

void fillPixels(uint8_t* buffer, size_t bytes, PixelLayout layout, int width, int height, size_t stride,
                const PixelSource& source, const uint8_t* patch, size_t patchSize) {
    if (bytes == 0) return;
    if (source.mode % 2 == 0 || !render(buffer, bytes, layout, width, height, stride, source)) {
        repeat(buffer, bytes, patch, patchSize);
        return;
    }
    if (patchSize > 0) std::memcpy(buffer, patch, std::min(bytes, patchSize));
}

}  // namespace pano::fuzz
