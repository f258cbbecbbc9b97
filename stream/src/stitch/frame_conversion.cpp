/*
 * Turns an incoming camera record into a frame, and a processed frame into an output record. On
 * the way in, the size checks come first, then the pixel buffer becomes a full-resolution BGR
 * image, which is squeezed, greyed and, at orientation 90, turned to give the flow image. On the
 * way out, unit boxes are divided by the displayed size.
 */
#include "stitch/frame_conversion.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <opencv2/imgproc.hpp>

#include "frame_bytes.h"
#include "stream_log.h"

namespace stitchsdk {
namespace {

constexpr size_t kPathBytes = sizeof(FrameDataOutput::localPath);
constexpr size_t kBoxBytes = 4 * sizeof(float);

bool buildImage(const FrameDataInput& input, cv::Mat& image) {
    const int width = input.frameWidth;
    const int height = input.frameHeight;
    switch (input.bufferFormat) {
        case 0:
        case 1: {
            // Chroma is sampled on 2 x 2 blocks: an odd side has no layout to convert.
            if (width % 2 != 0 || height % 2 != 0) {
                LOGE("Unsupported format: %s frame of odd size %d x %d", input.bufferFormat == 0 ? "NV21" : "NV12",
                     width, height);
                return false;
            }
            // Wraps the caller's memory without copying: height rows of luma, then height / 2 rows
            // of interleaved chroma, so 1280 x 720 gives 1080 rows of 1280 bytes. cvtColor writes
            // to a separate image.
            const cv::Mat yuv(height + height / 2, width, CV_8UC1, input.frameBuffer);
            cv::cvtColor(yuv, image, input.bufferFormat == 0 ? cv::COLOR_YUV2BGR_NV21 : cv::COLOR_YUV2BGR_NV12);
            return true;
        }
        case 4:
            // The inner Mat only points at the caller's buffer; clone() gives the frame pixels of
            // its own that outlast the call.
            image = cv::Mat(height, width, CV_8UC3, input.frameBuffer).clone();
            return true;
        default:
            LOGE("Unsupported format");
            return false;
    }
}

// The image resized to `size`. Bilinear resizing reads the two nearest source pixels per output pixel,
// so shrinking a side many times (1280 columns to 135) aliases fine texture, and the motion measured
// along that side errs by up to a tenth, differently from frame to frame. Where a side shrinks four
// times or more, the image is first resized bilinearly to a whole multiple k of the size (shrinking that
// side two to three times), then averaged over blocks of k pixels along it.
cv::Mat squeeze(const cv::Mat& image, const cv::Size& size) {
    // For 1280 x 720 squeezed to 135 x 240, kx = 1280 / 270 = 4 and ky = 720 / 480 = 1: bilinear
    // to 540 x 240, then each 4 columns averaged into one. The lower bound of 1 covers sides that
    // shrink less than twice, where the division gives 0.
    const int kx = std::max(1, image.cols / (2 * size.width));
    const int ky = std::max(1, image.rows / (2 * size.height));
    cv::Mat resized;
    if (kx == 1 && ky == 1) {
        cv::resize(image, resized, size, 0, 0, cv::INTER_LINEAR);
        return resized;
    }
    cv::Mat multiple;
    cv::resize(image, multiple, cv::Size(size.width * kx, size.height * ky), 0, 0, cv::INTER_LINEAR);
    cv::resize(multiple, resized, size, 0, 0, cv::INTER_AREA);
    return resized;
}

void copyPath(char (&destination)[kPathBytes], const std::string& source) {
    const size_t length = std::min(source.size(), kPathBytes - 1);
    std::memcpy(destination, source.data(), length);
    destination[length] = '\0';
}

}  // namespace

cv::Size flowImageSize(int width, int height) {
    if (width > height) {
        return {static_cast<int>(static_cast<int64_t>(kFlowImageSide) * height / width), kFlowImageSide};
    }
    return {kFlowImageSide, static_cast<int>(static_cast<int64_t>(kFlowImageSide) * width / height)};
}

cv::Size displayedSize(const Frame& frame) {
    return frame.orientation == 90 ? cv::Size(frame.height, frame.width) : cv::Size(frame.width, frame.height);
}

int convertFrameDataInputToFrame(const FrameDataInput* input, Frame& frame) {
    // Starts from defaults so that nothing of an earlier frame survives, even when the input is
    // refused.
    frame = Frame();
    if (input == nullptr) return -1;
    frame.timestamp = input->frameTimestamp;
    frame.imu_timestamp = input->imuTimestamp;
    frame.orientation = input->orientation;
    frame.width = input->frameWidth;
    frame.height = input->frameHeight;
    if (input->frameBuffer == nullptr || input->frameWidth < 1 || input->frameHeight < 1) return -1;
    if (input->frameWidth > kMaxFrameSide || input->frameHeight > kMaxFrameSide) {
        LOGE("Error: a frame of %d x %d is too large: sides above %d are refused", frame.width, frame.height,
             kMaxFrameSide);
        return -1;
    }
    const cv::Size flowSize = flowImageSize(frame.width, frame.height);
    // A 1000 x 8 frame would give 240 * 8 / 1000 = 1 column, so it stops here.
    if (std::min(flowSize.width, flowSize.height) < kMinFlowImageSide) {
        LOGE(
            "Error: a frame of %d x %d is too narrow for optical flow: the long side may be at most %d times the "
            "short one",
            frame.width, frame.height, kMaxSideRatio);
        return -1;
    }
    std::memcpy(frame.accelerometer, input->accelerometer, sizeof(frame.accelerometer));
    std::memcpy(frame.gyroscope, input->gyroscope, sizeof(frame.gyroscope));

    if (!buildImage(*input, frame.image)) return -1;
    cv::Mat small = squeeze(frame.image, flowSize);
    cv::cvtColor(small, small, cv::COLOR_BGR2GRAY);
    // Only 90 turns the flow image, matching displayedSize; measureShift divides one size by the
    // other axis by axis, so a change here needs the same change there.
    if (frame.orientation == 90) {
        cv::rotate(small, frame.flow_image, cv::ROTATE_90_CLOCKWISE);
    } else {
        frame.flow_image = small;
    }
    return 0;
}

int convertFrameToFrameDataOutput(const Frame& frame, FrameDataOutput* output) {
    if (output == nullptr) return -1;
    output->isKeyframe = frame.is_keyframe;
    copyPath(output->localPath, frame.local_path);
    copyPath(output->compressedPath, frame.compressed_path);
    output->quality = frame.quality;
    output->moveDirection = frame.move_direction;
    if (frame.units.empty()) {
        std::free(output->boxData);
        output->boxData = nullptr;
        output->numBoxes = 0;
        return 0;
    }
    // Needs boxData to be null or a block from malloc's family. The result goes through a local
    // because a failed realloc leaves the old block allocated, and overwriting the pointer would
    // leak it.
    void* boxes = std::realloc(output->boxData, frame.units.size() * kBoxBytes);
    if (boxes == nullptr) {
        output->numBoxes = 0;
        return -1;
    }
    output->boxData = static_cast<float*>(boxes);
    output->numBoxes = static_cast<int32_t>(frame.units.size());
    const cv::Size displayed = displayedSize(frame);
    const float width = static_cast<float>(displayed.width);
    const float height = static_cast<float>(displayed.height);
    float* box = output->boxData;
    // On a displayed width of 720, a box at x 180 and 360 wide becomes 0.25 and 0.5. Nothing is
    // clamped, so a box moved past the edge gives fractions below 0 or above 1.
    for (const Unit& unit : frame.units) {
        *box++ = unit.box.x / width;
        *box++ = unit.box.y / height;
        *box++ = unit.box.width / width;
        *box++ = unit.box.height / height;
    }
    return 0;
}

}  // namespace stitchsdk
