#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shelf_photo.h"
#include "stitcher/stitcher.h"
#include "temp_dir.h"
#include "test_support.h"

using Retail::StitchConfig;
using Retail::Stitcher;
using Retail::StitchError;

namespace {

// A PNG whose header declares 40000 x 40000 pixels, beyond what OpenCV agrees to decode (2^30).
std::string hugePngHeader() {
    const auto crc32 = [](const std::string& bytes) {
        uint32_t crc = 0xFFFFFFFFu;
        for (const unsigned char b : bytes) {
            crc ^= b;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    const auto bigEndian = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const std::string ihdr = "IHDR" + bigEndian(40000) + bigEndian(40000) + std::string{8, 0, 0, 0, 0};
    // The decoder reads the header up to the first image data chunk, which may be empty.
    return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + ihdr + bigEndian(crc32(ihdr)) + bigEndian(0) +
           "IDAT" + bigEndian(crc32("IDAT"));
}

StitchConfig withPreview(int previewWidth, int previewHeight) {
    StitchConfig config = phoneTrackingConfig();
    config.previewWidth = previewWidth;
    config.previewHeight = previewHeight;
    return config;
}

}  // namespace

// The landscape luma plane is turned clockwise into the portrait tracking image: the plane's first
// row becomes the image's last column, and its first column the image's first row. Preview sizes
// of exactly the tracking aspect ratio are accepted even when width / previewWidth is inexact.
TEST(FeatureExtractionTest, PreviewIsTurnedAndScaledIntoTheTrackingImage) {
    PANO_DATA_IMAGE_OR_SKIP(photo, kShelfPhoto, cv::IMREAD_GRAYSCALE);
    for (const cv::Size preview : {cv::Size(960, 1280), cv::Size(924, 1232)}) {
        Stitcher stitcher;
        ASSERT_EQ(stitcher.init(withPreview(preview.width, preview.height)), StitchError::Ok);
        // NV21: luma (previewWidth rows of previewHeight pixels), then the chroma half.
        cv::Mat nv21(preview.width * 3 / 2, preview.height, CV_8UC1, cv::Scalar(128));
        cv::Mat luma = nv21.rowRange(0, preview.width);
        cv::resize(photo(cv::Rect(300, 60, 640, 400)), luma, luma.size(), 0, 0, cv::INTER_AREA);
        luma(cv::Rect(0, 0, 40, 20)).setTo(255);  // top-left corner of the landscape frame

        Retail::Frame& frame = *stitcher.mCurrentFrame;
        stitcher.extractORB(&frame, nv21.data);

        cv::Mat expected;
        cv::rotate(luma, expected, cv::ROTATE_90_CLOCKWISE);
        cv::resize(expected, expected, frame.gray.size(), 0, 0, cv::INTER_AREA);
        EXPECT_EQ(frame.gray.at<uchar>(2, 237), 255) << preview;
        EXPECT_LT(cv::norm(frame.gray, expected, cv::NORM_L1) / frame.gray.total(), 12) << preview;

        ASSERT_GE(frame.keypoints.size(), 50u) << preview;
        size_t indexed = 0;
        for (const auto& [key, indices] : frame.grid) {
            for (const int i : indices) EXPECT_EQ(stitcher.mMatcher->getIndexByCoord(frame.keypoints[i]), key);
            indexed += indices.size();
        }
        EXPECT_EQ(indexed, frame.keypoints.size()) << preview;
    }
}

// The application may ask before init: there is no frame to run on yet, and the answer is 0.
TEST(FeatureExtractionTest, EvaluateFps) {
    PANO_DATA_FILE_OR_SKIP(photo, kShelfPhoto);
    TempDir dir;
    const std::string notAnImage = dir.path() + "/notes.txt";
    std::ofstream(notAnImage) << "not an image";
    const std::string huge = dir.path() + "/huge.png";
    std::ofstream(huge, std::ios::binary) << hugePngHeader();

    Stitcher stitcher;
    EXPECT_EQ(stitcher.evaluateFPS(photo), 0);
    ASSERT_EQ(stitcher.init(phoneTrackingConfig()), StitchError::Ok);
    EXPECT_EQ(stitcher.evaluateFPS(notAnImage), 0);
    EXPECT_EQ(stitcher.evaluateFPS(dir.path() + "/missing.png"), 0);
    EXPECT_EQ(stitcher.evaluateFPS(huge), 0) << "imread throws on this header";
    EXPECT_GT(stitcher.evaluateFPS(photo), 0);
    EXPECT_FALSE(stitcher.mCurrentFrame->keypoints.empty());
}
