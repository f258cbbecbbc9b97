#include "packed_format.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include <iterator>

namespace yuvbridge {

namespace {

// By index; libyuv names formats by the order of a little-endian 32-bit word, so its "ABGR" is
// R, G, B, A in memory (an Android ARGB_8888 bitmap).
constexpr PackedFormat kPackedFormats[] = {
    {4, libyuv::ABGRToI420, libyuv::I420ToABGR},      // R, G, B, A
    {4, libyuv::RGBAToI420, libyuv::I420ToRGBA},      // A, B, G, R
    {4, libyuv::ARGBToI420, libyuv::I420ToARGB},      // B, G, R, A
    {4, libyuv::BGRAToI420, libyuv::I420ToBGRA},      // A, R, G, B
    {3, libyuv::RGB24ToI420, libyuv::I420ToRGB24},    // B, G, R
    {2, libyuv::RGB565ToI420, libyuv::I420ToRGB565},  // 16-bit 5-6-5
};

}  // namespace

const PackedFormat* packedFormat(int format) {
    const int index = format & 0xf;
    return index < static_cast<int>(std::size(kPackedFormats)) ? &kPackedFormats[index] : nullptr;
}

}  // namespace yuvbridge
