/*
 * Converts between upright BGR pictures and the tightly packed pixel buffers a camera delivers.
 * Encoding turns the picture into the buffer's orientation, converts its colours and copies the
 * bytes; decoding runs the same steps backwards. Both directions rely on the same buffer size and
 * orientation rules, so a new format or orientation has to be added to the helpers and to both
 * conversions together.
 */
#include "sim/frame_format.h"

#include <cstring>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace sim {
namespace {

struct FormatInfo {
    FrameFormat format;
    const char* name;
};
// One table serves both directions of the name lookup, so a name that is written can be parsed
// again. Matching is case-sensitive; a format without an entry is named "?".
const FormatInfo kFormats[] = {{FrameFormat::NV21, "nv21"},
                               {FrameFormat::NV12, "nv12"},
                               {FrameFormat::I420, "i420"},
                               {FrameFormat::BGR, "bgr"},
                               {FrameFormat::RGBA, "rgba"}};

// Interleaves the U and V planes of an I420 picture into one chroma plane.
void interleaveChroma(const cv::Mat& i420, int width, int height, bool vFirst, uint8_t* out) {
    // I420 holds the full Y plane, then U, then V, each a quarter of its size. For 4 x 2 pixels, Y
    // takes bytes 0 to 7, U bytes 8 and 9, V bytes 10 and 11.
    const uint8_t* u = i420.data + size_t(width) * height;
    const uint8_t* v = u + size_t(width / 2) * (height / 2);
    const uint8_t* first = vFirst ? v : u;
    const uint8_t* second = vFirst ? u : v;
    const size_t n = size_t(width / 2) * (height / 2);
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = first[i];
        out[2 * i + 1] = second[i];
    }
}

}  // namespace

const char* formatName(FrameFormat format) {
    for (const auto& f : kFormats)
        if (f.format == format) return f.name;
    return "?";
}

std::optional<FrameFormat> parseFormat(const std::string& name) {
    for (const auto& f : kFormats)
        if (name == f.name) return f.format;
    return std::nullopt;
}

bool isYuv(FrameFormat format) {
    return format == FrameFormat::NV21 || format == FrameFormat::NV12 || format == FrameFormat::I420;
}

size_t bufferBytes(FrameFormat format, cv::Size size) {
    // Widened before the multiplication, so the product is not limited to the range of int.
    const size_t pixels = size_t(size.width) * size.height;
    switch (format) {
        case FrameFormat::BGR:
            return pixels * 3;
        case FrameFormat::RGBA:
            return pixels * 4;
        default:
            // The YUV formats store one luma byte per pixel and two chroma bytes per 2 x 2 block:
            // 1280 x 960 takes 1843200 bytes.
            return pixels * 3 / 2;
    }
}

bool isValidOrientation(int orientation) {
    return orientation == 0 || orientation == 90;
}

cv::Size uprightSize(cv::Size buffer, int orientation) {
    return orientation == 90 ? cv::Size(buffer.height, buffer.width) : buffer;
}

cv::Matx33d bufferToUpright(cv::Size buffer, int orientation) {
    // Buffer pixel (x, y) goes to (height - 1 - y, x), a clockwise quarter turn. Whole coordinates
    // are pixel centres, hence the -1: in a 1280 x 960 buffer, (0, 0) lands on (959, 0).
    if (orientation == 90) return {0, -1, double(buffer.height - 1), 1, 0, 0, 0, 0, 1};
    return cv::Matx33d::eye();
}

FrameBuffer encodeFrame(const cv::Mat& uprightBgr, FrameFormat format, int orientation) {
    CV_Assert(uprightBgr.type() == CV_8UC3 && isValidOrientation(orientation));
    cv::Mat picture;
    if (orientation == 90)
        cv::rotate(uprightBgr, picture, cv::ROTATE_90_COUNTERCLOCKWISE);
    else
        picture = uprightBgr;
    const int w = picture.cols, h = picture.rows;
    // Chroma is halved in both directions, so an odd side would not give a whole number of chroma
    // samples.
    if (isYuv(format) && (w % 2 || h % 2)) throw std::invalid_argument("YUV frames need an even width and height");

    FrameBuffer buffer;
    buffer.format = format;
    buffer.width = w;
    buffer.height = h;
    buffer.data.resize(bufferBytes(format, picture.size()));
    cv::Mat packed;
    switch (format) {
        case FrameFormat::BGR:
            // The copy below takes the rows as one block, so a view with gaps between its rows is
            // cloned into a gapless one first.
            packed = picture.isContinuous() ? picture : picture.clone();
            break;
        case FrameFormat::RGBA:
            cv::cvtColor(picture, packed, cv::COLOR_BGR2RGBA);
            break;
        default:
            cv::cvtColor(picture, packed, cv::COLOR_BGR2YUV_I420);
            break;
    }
    // The picture is planar I420 here. Luma is copied unchanged, and the two chroma planes are
    // woven into one, V first for NV21 and U first for NV12.
    if (format == FrameFormat::NV21 || format == FrameFormat::NV12) {
        std::memcpy(buffer.data.data(), packed.data, size_t(w) * h);
        interleaveChroma(packed, w, h, format == FrameFormat::NV21, buffer.data.data() + size_t(w) * h);
    } else {
        std::memcpy(buffer.data.data(), packed.data, buffer.data.size());
    }
    return buffer;
}

cv::Mat decodeFrame(const FrameBuffer& buffer, int orientation) {
    const cv::Size size(buffer.width, buffer.height);
    CV_Assert(isValidOrientation(orientation) && buffer.data.size() == bufferBytes(buffer.format, size));
    // cv::Mat takes no const pointer; the bytes are only read. The BGR case clones, so the
    // returned picture never points into the buffer.
    uint8_t* data = const_cast<uint8_t*>(buffer.data.data());
    cv::Mat bgr;
    switch (buffer.format) {
        case FrameFormat::BGR:
            bgr = cv::Mat(size, CV_8UC3, data).clone();
            break;
        case FrameFormat::RGBA:
            cv::cvtColor(cv::Mat(size, CV_8UC4, data), bgr, cv::COLOR_RGBA2BGR);
            break;
        case FrameFormat::NV21:
            cv::cvtColor(cv::Mat(size.height * 3 / 2, size.width, CV_8UC1, data), bgr, cv::COLOR_YUV2BGR_NV21);
            break;
        case FrameFormat::NV12:
            cv::cvtColor(cv::Mat(size.height * 3 / 2, size.width, CV_8UC1, data), bgr, cv::COLOR_YUV2BGR_NV12);
            break;
        case FrameFormat::I420:
            cv::cvtColor(cv::Mat(size.height * 3 / 2, size.width, CV_8UC1, data), bgr, cv::COLOR_YUV2BGR_I420);
            break;
    }
    if (orientation == 90) cv::rotate(bgr, bgr, cv::ROTATE_90_CLOCKWISE);
    return bgr;
}

}  // namespace sim
