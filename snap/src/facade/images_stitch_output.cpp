// How the facade fills its output record: panorama bytes, hint fields and the copy for the caller.
#include <cstring>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "core/truncate.h"
#include "facade/images_stitch.h"
#include "pano/invariant.h"

namespace SNP {
namespace {

// The widest picture the hint box is reported in. It is a double so that the height computed from
// it is a floating-point division, cut to a whole number only at the end.
constexpr double kHintColumns = 180.0;

}  // namespace

// Leaves the picture in m_panorama_buffer as rows of R, G, B bytes without gaps and records its
// size in m_output_data; UpdateOutputData later hands the pointer on. cvtColor throws on an empty
// picture, so a call without a panorama takes outputEmptyPanorama instead.
void ImagesStitch::outputValidPanorama(const cv::Mat& panorama) {
    cv::Mat rgb;
    cv::cvtColor(panorama, rgb, cv::COLOR_BGR2RGB);
    // The cast on the first factor makes the whole product 64-bit, so the limit below is tested on
    // the true size before it is narrowed to the record's 32-bit fields.
    const int64_t size = int64_t(rgb.cols) * rgb.rows * 3;
    PANO_ASSERT(size <= std::numeric_limits<int32_t>::max());
    _OUTPUTDATA& o = m_output_data;
    // After a 1000 x 400 panorama (1,200,000 bytes), one of 900 x 400 (1,080,000) reuses the
    // buffer, while one of 1100 x 400 (1,320,000) replaces it.
    if (!m_panorama_buffer || o.currentPanoramaImageBufferMaxSize < size) {
        // Grows to exactly this size, never shrinks. Should the allocation fail, no field points at
        // the freed buffer.
        m_panorama_buffer.reset();
        o.currentPanoramaImage = nullptr;
        o.currentPanoramaImageBufferMaxSize = 0;
        o.currentPanoramaImageBufferCurrentSize = 0;
        m_panorama_buffer.reset(new uint8_t[size]);
        // Set only once new has succeeded: after a throw the capacity stays 0 and the next
        // panorama allocates afresh.
        o.currentPanoramaImageBufferMaxSize = static_cast<int32_t>(size);
    }
    o.currentPanormaImageWidth = rgb.cols;
    o.currentPanormaImageHeight = rgb.rows;
    o.currentPanoramaImageBufferCurrentSize = static_cast<int32_t>(size);
    uint8_t* bytes = m_panorama_buffer.get();
    std::memset(bytes, 0, static_cast<size_t>(size));
    const size_t rowBytes = static_cast<size_t>(rgb.cols) * 3;
    // Copied row by row because a Mat may pad its rows, while the output has none: with 360
    // columns, row 2 starts at byte 2160.
    for (int r = 0; r < rgb.rows; ++r) std::memcpy(bytes + r * rowBytes, rgb.ptr(r), rowBytes);
    o.currentPanoramaImage = bytes;
}

// Keeps the buffer, its capacity and the pointer for the next panorama. The current size of 0 is
// what makes UpdateOutputData give the caller a null pointer.
void ImagesStitch::outputEmptyPanorama() {
    m_output_data.currentPanormaImageWidth = 0;
    m_output_data.currentPanormaImageHeight = 0;
    m_output_data.currentPanoramaImageBufferCurrentSize = 0;
}

// Outputs no pixels: the image only supplies the size that is reported along with the tracker's
// hint box.
void ImagesStitch::outputValidImage(const cv::Mat& image) {
    _OUTPUTDATA& o = m_output_data;
    o.currentOutputImageWidth = 0;
    o.currentOutputImageHeight = 0;
    o.currentOuputImageBufferCurrentSize = 0;
    const std::vector<cv::Point>* hint = m_tracker ? &m_tracker->getHintBoxI() : nullptr;
    if (image.empty() || hint == nullptr || hint->size() < 4) {
        // The other hint fields keep their earlier values here, so they may be read only while
        // this flag is 1.
        o.isValidHintLines = 0;
        return;
    }
    o.isValidHintLines = 1;
    if (image.cols < kHintColumns) {
        o.currentHintLinesWidth = image.cols;
        o.currentHintLinesHeight = image.rows;
    } else {
        o.currentHintLinesWidth = static_cast<int32_t>(kHintColumns);
        // Keeps the aspect ratio: 360 x 640 gives 180 x 320, whereas a picture 100 columns wide is
        // reported at its own size.
        o.currentHintLinesHeight = truncToInt(image.rows * kHintColumns / image.cols);
    }
    const std::vector<cv::Point>& p = *hint;
    o.currentHintP1x = p[0].x;
    o.currentHintP1y = p[0].y;
    o.currentHintP2x = p[1].x;
    o.currentHintP2y = p[1].y;
    o.currentHintP3x = p[2].x;
    o.currentHintP3y = p[2].y;
    o.currentHintP4x = p[3].x;
    o.currentHintP4y = p[3].y;
    o.currentHintOverlap = m_tracker->getHintOverlap();
    o.currentHintStatus = m_tracker->getHintStatus();
}

void ImagesStitch::UpdateOutputData(_OUTPUTDATA& dst, const _OUTPUTDATA& src) {
    dst.isUnitImage = src.isUnitImage;
    dst.lastUnitImageFeaturesNum = src.lastUnitImageFeaturesNum;
    dst.panoramaImage = src.panoramaImage;
    dst.outputImage = src.outputImage;
    dst.currentPanormaImageWidth = src.currentPanormaImageWidth;
    dst.currentPanormaImageHeight = src.currentPanormaImageHeight;
    dst.currentPanoramaImageBufferMaxSize = src.currentPanoramaImageBufferMaxSize;
    dst.currentPanoramaImageBufferCurrentSize = src.currentPanoramaImageBufferCurrentSize;
    // Tests the size, not the pointer, since the pointer of an earlier panorama survives
    // outputEmptyPanorama.
    dst.currentPanoramaImage = src.currentPanoramaImageBufferCurrentSize > 0 ? src.currentPanoramaImage : nullptr;
    dst.currentOutputImageWidth = 0;
    dst.currentOutputImageHeight = 0;
    dst.currentOutputImageBufferMaxSize = 0;
    dst.currentOuputImageBufferCurrentSize = 0;
    dst.currentOutputImage = nullptr;
    dst.isValidHintLines = src.isValidHintLines;
    if (src.isValidHintLines == 1) {
        dst.currentHintLinesWidth = src.currentHintLinesWidth;
        dst.currentHintLinesHeight = src.currentHintLinesHeight;
        dst.currentHintP1x = src.currentHintP1x;
        dst.currentHintP1y = src.currentHintP1y;
        dst.currentHintP2x = src.currentHintP2x;
        dst.currentHintP2y = src.currentHintP2y;
        dst.currentHintP3x = src.currentHintP3x;
        dst.currentHintP3y = src.currentHintP3y;
        dst.currentHintP4x = src.currentHintP4x;
        dst.currentHintP4y = src.currentHintP4y;
        dst.currentHintOverlap = src.currentHintOverlap;
        dst.currentHintStatus = src.currentHintStatus;
    }
    dst.currentImageFrameIndex = src.currentImageFrameIndex;
    dst.currentHomography = src.currentHomography;
    dst.stitchingInfo = src.stitchingInfo;
    dst.currentLogInfo = src.currentLogInfo;
    dst.currentPixelCorrespondance = src.currentPixelCorrespondance;
    dst.currentPixelCorrespondanceLen = src.currentPixelCorrespondanceLen;
    dst.currentBestPovFrameIndex = src.currentBestPovFrameIndex;
    dst.currentBestPovIndex = src.currentBestPovIndex;
}

}  // namespace SNP
