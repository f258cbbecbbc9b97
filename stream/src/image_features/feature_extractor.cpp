/*
 * Prepares keyframe images, finds ORB keypoints on them, whole or in overlapping bands, and scales
 * keypoint positions back to the full image. preProcessImage resizes to the size stored by
 * setImgSize, and scaleKeypoints asserts that its preprocessed width equals that same stored
 * width, so the setting must not change between the two. The ORB detector is one object for the
 * whole process.
 */
#include "image_features/feature_extractor.h"

#include <algorithm>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pano/invariant.h"
#include "stream_log.h"

namespace stitchsdk {
namespace {

// Created on first use and shared by every extractor of the process. Never destroyed, so an extractor
// still running while the process exits finds it.
cv::ORB& processOrb() {
    // Each detection returns up to 500 keypoints, searched over 8 pyramid levels a factor of 1.2
    // apart. In tiled extraction that limit applies to each band, not to the whole image.
    static cv::Ptr<cv::ORB>* const orb =
        new cv::Ptr<cv::ORB>(cv::ORB::create(500, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20));
    return **orb;
}

// Writes `image` as JPEG; false (logged) when the file cannot be written.
bool writeJpeg(const std::string& path, const cv::Mat& image, const std::vector<int>& params) {
    bool written = false;
    try {
        written = cv::imwrite(path, image, params);
    } catch (const cv::Exception& e) {
        // OpenCV reports some failures by throwing and others by returning false; both end here as
        // written == false.
        LOGE("Error: %s", e.what());
    }
    if (!written) LOGE("Error: failed to write keyframe image %s", path.c_str());
    return written;
}

// In pixels of the tiled image. The sweep covers the whole list, so it also thins keypoints this
// close together within one band.
constexpr float kTileDuplicateRadius = 5.f;

}  // namespace

void FeatureExtractor::detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                                        cv::Mat& descriptors) {
    processOrb().detectAndCompute(image, cv::noArray(), keypoints, descriptors);
}

void FeatureExtractor::drawKeypoints(const cv::Mat& image, const std::vector<cv::KeyPoint>& keypoints,
                                     cv::Mat& output) {
    cv::drawKeypoints(image, keypoints, output);
}

cvml::XFeature* FeatureExtractor::getXFeature() {
    return nullptr;
}

void FeatureExtractor::setImgSize(int width, int height, bool gray) {
    img_width = width;
    img_height = height;
    to_gray = gray;
}

cv::Mat FeatureExtractor::preProcessImage(cv::Mat& image, const std::string& localPath,
                                          const std::string& compressedPath, bool rotate) const {
    if (image.empty()) {
        LOGE("Image is empty");
        return cv::Mat();
    }
    // Every step writes into a new buffer: the keyframe's pixels may be shared (the intake's frame, a copy
    // of the stored keyframe), and turning a square image in place would change them under the others.
    cv::Mat full;
    if (rotate) {
        cv::rotate(image, full, cv::ROTATE_90_CLOCKWISE);
    } else {
        // Shares the caller's pixels without copying, so the steps below may only read from full.
        full = image;
    }
    bool written = true;
    if (!localPath.empty()) written = writeJpeg(localPath, full, {}) && written;
    if (!compressedPath.empty()) {
        cv::Mat reduced;
        // Truncates to whole pixels: 1925 x 1080 becomes 192 x 108.
        cv::resize(full, reduced, cv::Size(static_cast<int>(0.1 * full.cols), static_cast<int>(0.1 * full.rows)), 0, 0,
                   cv::INTER_LINEAR);
        // writeJpeg stands left of && so that this copy is still attempted when the full-size one
        // failed.
        written = writeJpeg(compressedPath, reduced, {cv::IMWRITE_JPEG_QUALITY, 50}) && written;
    }
    // One callback covers both files, even when both failed.
    if (!written && error_callback != nullptr) error_callback(IMAGE_SAVE_FAILED);

    cv::Mat resized;
    cv::resize(full, resized, cv::Size(img_width, img_height), 0, 0, cv::INTER_LINEAR);
    LOGD("Resized image %d x %d", img_width, img_height);
    if (to_gray && resized.channels() > 1) cv::cvtColor(resized, resized, cv::COLOR_BGR2GRAY);
    // Drops the caller's reference to the original pixels; an unrotated full keeps them alive
    // until the return.
    image.release();
    return resized;
}

void FeatureExtractor::processImageInTiles(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                                           cv::Mat& descriptors, int tiles, int overlap, int /*unusedWidth*/,
                                           int /*unusedHeight*/, bool vertical) {
    keypoints.clear();
    descriptors.release();
    if (image.empty() || tiles <= 0 || overlap < 0) return;
    const int length = vertical ? image.rows : image.cols;
    // Sized so that the given number of bands, each sharing overlap pixels with the next, spans
    // the length. With length 1000, 4 tiles and overlap 40 a band is (1000 + 120) / 4 = 280 long
    // and the step is 240. The 64-bit arithmetic keeps the product from overflowing.
    const int tile =
        static_cast<int>((static_cast<int64_t>(length) + static_cast<int64_t>(tiles - 1) * overlap) / tiles);
    // The loop advances by tile - overlap, which must be positive or it would never end.
    if (tile <= overlap) return;
    keypoints.reserve(static_cast<size_t>(tiles) * 2048);
    std::vector<cv::Mat> bandDescriptors;
    for (int start = 0; start < length; start += tile - overlap) {
        // Near the end a band is cut at the image edge, since a rectangle reaching outside the
        // image would make image(band) throw.
        const int extent = std::min(tile, length - start);
        const cv::Rect band =
            vertical ? cv::Rect(0, start, image.cols, extent) : cv::Rect(start, 0, extent, image.rows);
        std::vector<cv::KeyPoint> bandKeypoints;
        cv::Mat bandDescriptor;
        detectAndCompute(image(band), bandKeypoints, bandDescriptor);
        // Detection ran on a view of the band, so positions count from the band's start and need
        // shifting along the tiled axis.
        for (cv::KeyPoint& keypoint : bandKeypoints) {
            (vertical ? keypoint.pt.y : keypoint.pt.x) += static_cast<float>(start);
        }
        keypoints.insert(keypoints.end(), bandKeypoints.begin(), bandKeypoints.end());
        // Bands without descriptors add no rows. Keypoints and rows are appended in the same band
        // order, so row i still belongs to keypoint i, as removeDuplicateKeypoints relies on.
        if (!bandDescriptor.empty()) bandDescriptors.push_back(bandDescriptor);
    }
    if (!bandDescriptors.empty()) cv::vconcat(bandDescriptors, descriptors);
    removeDuplicateKeypoints(keypoints, descriptors, kTileDuplicateRadius);
}

void FeatureExtractor::scaleKeypoints(const cv::Size& preprocessed, const cv::Size& full,
                                      const std::vector<cv::KeyPoint>& input, std::vector<cv::KeyPoint>& output) const {
    PANO_ASSERT(preprocessed.width == img_width && preprocessed.height > 0);
    const double sx = static_cast<double>(full.width) / preprocessed.width;
    const double sy = static_cast<double>(full.height) / preprocessed.height;
    LOGD("Scale x, scale y, %f, %f", sx, sy);
    // The caller may pass one vector as both input and output, which is then scaled in place.
    if (&output != &input) output = input;
    for (cv::KeyPoint& keypoint : output) {
        keypoint.pt.x = static_cast<float>(keypoint.pt.x * sx);
        keypoint.pt.y = static_cast<float>(keypoint.pt.y * sy);
        // A keypoint has a single size, so it takes the mean of both scales: 2 across and 3 down
        // give 2.5.
        keypoint.size = static_cast<float>(keypoint.size * (sx + sy) / 2);
    }
}

}  // namespace stitchsdk
