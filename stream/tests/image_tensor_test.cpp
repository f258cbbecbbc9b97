// The image tensor of the keypoint model and the detector, against OpenCV's own blobFromImage.
#include <stdexcept>

#include <gtest/gtest.h>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "models/image_tensor.h"

namespace {

// Checks that imageToTensor lays an 8-bit BGR image out as one batch of red, green and blue float
// planes scaled to 0 to 1. OpenCV's blobFromImage serves as reference, and further cases cover
// channel order, an alpha channel, rows with gaps and refused input. The fixed seed here makes
// each run use the same pixels.
cv::Mat randomImage(int rows, int cols, int type) {
    cv::Mat image(rows, cols, type);
    cv::RNG rng(7);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

TEST(ImageTensorTest, IsRgbPlanesScaledToUnitLikeBlobFromImage) {
    // Unequal odd sides expose swapped rows and columns or any assumption of even sizes.
    const cv::Mat image = randomImage(37, 53, CV_8UC3);
    const cv::Mat tensor = cvml::imageToTensor(image);
    ASSERT_EQ(tensor.dims, 4);
    EXPECT_EQ(tensor.size[0], 1);
    EXPECT_EQ(tensor.size[1], 3);
    EXPECT_EQ(tensor.size[2], 37);
    EXPECT_EQ(tensor.size[3], 53);
    // The empty size keeps the image's own, the empty scalar subtracts nothing, and true swaps
    // blue and red.
    const cv::Mat reference = cv::dnn::blobFromImage(image, 1.0 / 255, cv::Size(), cv::Scalar(), true, false, CV_32F);
    EXPECT_LE(cv::norm(tensor, reference, cv::NORM_INF), 1e-6);
}

TEST(ImageTensorTest, PureBlueFillsTheThirdPlane) {
    const cv::Mat blue(4, 6, CV_8UC3, cv::Scalar(255, 0, 0));
    const cv::Mat tensor = cvml::imageToTensor(blue);
    const float* values = tensor.ptr<float>();
    // Each plane holds 4 * 6 = 24 values, so the planes start at 0, 24 and 48.
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(values[i], 0.f);            // red
        EXPECT_EQ(values[24 + i], 0.f);       // green
        EXPECT_EQ(values[48 + i], 1.f) << i;  // blue
    }
}

TEST(ImageTensorTest, BgraAndRegionsOfInterestGiveTheSameTensor) {
    const cv::Mat bgr = randomImage(64, 48, CV_8UC3);
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    const cv::Mat expected = cvml::imageToTensor(bgr);
    EXPECT_EQ(cv::norm(cvml::imageToTensor(bgra), expected, cv::NORM_INF), 0);

    const cv::Mat large = randomImage(100, 90, CV_8UC3);
    const cv::Mat roi = large(cv::Rect(13, 7, 48, 64));
    // Guards the case itself: the region's rows use 144 of 270 bytes, so reading it as one run
    // would pick up pixels outside.
    ASSERT_FALSE(roi.isContinuous());
    EXPECT_EQ(cv::norm(cvml::imageToTensor(roi), cvml::imageToTensor(roi.clone()), cv::NORM_INF), 0);
}

TEST(ImageTensorTest, RefusesImagesItCannotConvert) {
    EXPECT_THROW(cvml::imageToTensor(cv::Mat()), std::invalid_argument);
    EXPECT_THROW(cvml::imageToTensor(cv::Mat(4, 4, CV_8UC1)), std::invalid_argument);
    EXPECT_THROW(cvml::imageToTensor(cv::Mat(4, 4, CV_32FC3)), std::invalid_argument);
}

}  // namespace
