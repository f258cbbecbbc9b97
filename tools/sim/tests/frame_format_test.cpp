// Camera buffers: every format and orientation decodes back to the upright picture.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "sim/frame_format.h"

namespace sim {
namespace {

// A smooth upright picture (chroma subsampling loses little) with one marked corner.
cv::Mat uprightPicture() {
    // 64 rows by 48 columns, so a swapped width and height shows. Blue peaks at 40 + 3 * 47 = 181
    // and green at 60 + 2 * 63 = 186: nothing wraps past 255, and the corner at 250 stands out.
    cv::Mat picture(64, 48, CV_8UC3);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(40 + 3 * x), uchar(60 + 2 * y), 150);
    cv::rectangle(picture, cv::Rect(0, 0, 8, 6), {250, 250, 250}, cv::FILLED);
    return picture;
}

struct FormatCase {
    FrameFormat format;
    int orientation;
    double tolerance;  // mean absolute difference after the round trip
};

class FrameFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FrameFormatTest, DecodesToTheUprightPicture) {
    const auto [format, orientation, tolerance] = GetParam();
    const cv::Mat picture = uprightPicture();
    const FrameBuffer buffer = encodeFrame(picture, format, orientation);
    // The picture is 48 wide and 64 high, so only the turned buffer is landscape.
    const cv::Size expected = orientation == 90 ? cv::Size(64, 48) : cv::Size(48, 64);
    EXPECT_EQ(cv::Size(buffer.width, buffer.height), expected);
    EXPECT_EQ(buffer.data.size(), bufferBytes(format, expected));
    EXPECT_EQ(uprightSize(expected, orientation), picture.size());

    const cv::Mat back = decodeFrame(buffer, orientation);
    // Fatal on purpose, since absdiff cannot compare pictures of different sizes.
    ASSERT_EQ(back.size(), picture.size());
    cv::Mat diff;
    cv::absdiff(back, picture, diff);
    // Index 0 is the blue channel, so the tolerance applies to its mean difference.
    EXPECT_LE(cv::mean(diff)[0], tolerance);
    // Outside the mark green stays at or below 186, so another corner turned to this place would
    // fail.
    EXPECT_GT(back.at<cv::Vec3b>(2, 2)[1], 230);  // the mark stays top-left
}

// BGR and RGBA must match exactly; the YUV formats get a tolerance of 3 for colour conversion and
// shared chroma.
INSTANTIATE_TEST_SUITE_P(Formats, FrameFormatTest,
                         ::testing::Values(FormatCase{FrameFormat::NV21, 90, 3}, FormatCase{FrameFormat::NV21, 0, 3},
                                           FormatCase{FrameFormat::NV12, 90, 3}, FormatCase{FrameFormat::I420, 0, 3},
                                           FormatCase{FrameFormat::BGR, 90, 0}, FormatCase{FrameFormat::RGBA, 0, 0}));

TEST(FrameFormatTest, ChromaOrderOfTheSemiPlanarFormats) {
    // A 4 x 4 picture has 16 luma bytes, so the first chroma pair sits at indices 16 and 17.
    const cv::Mat red(4, 4, CV_8UC3, cv::Scalar(0, 0, 255));  // V high, U low
    const FrameBuffer nv21 = encodeFrame(red, FrameFormat::NV21, 0);
    const FrameBuffer nv12 = encodeFrame(red, FrameFormat::NV12, 0);
    EXPECT_GT(nv21.data[16], 200);  // V first
    EXPECT_LT(nv21.data[17], 128);
    EXPECT_LT(nv12.data[16], 128);  // U first
    EXPECT_GT(nv12.data[17], 200);
    const FrameBuffer rgba = encodeFrame(red, FrameFormat::RGBA, 0);
    EXPECT_EQ(std::vector<uint8_t>(rgba.data.begin(), rgba.data.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    // Five rows cannot be split into the 2 x 2 chroma blocks of NV21.
    EXPECT_THROW(encodeFrame(cv::Mat(5, 4, CV_8UC3), FrameFormat::NV21, 0), std::invalid_argument);
}

TEST(FrameFormatTest, LandscapeBufferTurnsClockwiseToUpright) {
    const cv::Mat picture = uprightPicture();
    const FrameBuffer buffer = encodeFrame(picture, FrameFormat::BGR, 90);
    // Wraps the buffer's bytes without copying, so the buffer must outlive it. The cast is needed
    // because this constructor takes a non-const pointer; the pixels are only read.
    const cv::Mat landscape(buffer.height, buffer.width, CV_8UC3, const_cast<uint8_t*>(buffer.data.data()));
    const cv::Matx33d toUpright = bufferToUpright({buffer.width, buffer.height}, 90);
    for (const cv::Point p : {cv::Point(0, 0), cv::Point(63, 0), cv::Point(10, 40), cv::Point(63, 47)}) {
        // With a buffer 48 high, the clockwise turn takes (x, y) to (47 - y, x): (10, 40) lands on
        // (7, 10).
        const cv::Vec3d q = toUpright * cv::Vec3d(p.x, p.y, 1);
        EXPECT_EQ(landscape.at<cv::Vec3b>(p), picture.at<cv::Vec3b>(int(q[1]), int(q[0])));
    }
    // The capture engine's turn of the luma plane, [0, -s, width; s, 0, 0] with s = 1, lands one
    // pixel to the right of the upright picture.
    cv::Mat luma, engine, upright;
    cv::cvtColor(landscape, luma, cv::COLOR_BGR2GRAY);
    // Takes (x, y) to (48 - y, x), so buffer row 47 lands in column 1 and row 0 in column 48,
    // outside the picture.
    cv::warpPerspective(luma, engine, cv::Matx33d(0, -1, buffer.height, 1, 0, 0, 0, 0, 1), picture.size());
    cv::cvtColor(picture, upright, cv::COLOR_BGR2GRAY);
    // Skips the engine's column 0, which no buffer row reaches, and the upright picture's last
    // column, which was pushed out.
    EXPECT_EQ(cv::norm(engine.colRange(1, engine.cols), upright.colRange(0, upright.cols - 1), cv::NORM_INF), 0);
}

}  // namespace
}  // namespace sim
