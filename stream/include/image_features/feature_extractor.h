// The feature extractors the stitch thread runs on keyframes: the base with its name, the size of the
// image it extracts from and the steps every extractor shares (keyframe pre-processing with the keyframe
// files, tiling of very wide images, duplicate removal, scaling to full resolution), and the extractors
// the configuration selects (SIFT, XFeature).
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include "error_code.h"

namespace cvml {
class XFeature;
}

namespace stitchsdk {

class FeatureExtractor {
public:
    using ErrorCallback = void (*)(ErrorCode);

    virtual ~FeatureExtractor() = default;

    // Keypoints and descriptors of `image` (both outputs replaced). The base runs a process-wide ORB
    // detector (500 features, Harris score), without a mask.
    virtual void detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors);
    // Draws every keypoint onto a copy of `image` in random colours (a debugging aid).
    virtual void drawKeypoints(const cv::Mat& image, const std::vector<cv::KeyPoint>& keypoints, cv::Mat& output);
    // The learned keypoint model the extractor runs: none for the base.
    virtual cvml::XFeature* getXFeature();

    // Prepares a keyframe's full-resolution image for extraction: turns it 90 degrees clockwise when
    // `rotate`, writes it as JPEG to `localPath` (default quality) and a tenth of it to `compressedPath`
    // (quality 50), each when the path is not empty, then returns it resized to img_width x img_height
    // (aspect not kept; grey when to_gray). Releases `image`, so the keyframe no longer holds its full
    // pixels; the pixels it shared with other holders are never written. An empty image gives an empty
    // result ("Image is empty"). A file that cannot be written is logged and reported once per call
    // through the error callback with 405; the result is returned all the same.
    cv::Mat preProcessImage(cv::Mat& image, const std::string& localPath, const std::string& compressedPath,
                            bool rotate) const;

    // Keyframes are resized to width x height (and turned grey when `gray`) before extraction.
    void setImgSize(int width, int height, bool gray);
    // Where preProcessImage reports keyframe files it could not write (none: log only).
    void setErrorCallback(ErrorCallback callback) { error_callback = callback; }

    // Extraction in `tiles` overlapping bands across the image (down it when `vertical`): band length
    // T = (L + (tiles - 1) overlap) / tiles, bands start every T - overlap pixels until the image ends
    // (the last one cut at the edge), keypoints are moved back into image coordinates, descriptor rows
    // stacked in keypoint order, and duplicates within 5 pixels of the band overlaps removed. Nothing
    // for an empty image, tiles <= 0, overlap < 0, or T <= overlap (the bands would not advance). The
    // two sizes after `overlap` are accepted and not used.
    void processImageInTiles(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors,
                             int tiles, int overlap, int unusedWidth, int unusedHeight, bool vertical);

    // Scales keypoints found on the pre-processed image (of size `preprocessed`, whose width must be
    // img_width) to an image of size `full`: x and y by the ratio of the widths and of the heights, size
    // by the mean of the two ratios. `input` and `output` may be the same list.
    void scaleKeypoints(const cv::Size& preprocessed, const cv::Size& full, const std::vector<cv::KeyPoint>& input,
                        std::vector<cv::KeyPoint>& output) const;

    // Keeps, in list order, each keypoint that lies at a distance of `radius` or more from every earlier
    // kept keypoint, with its descriptor row when descriptors are given (one row per keypoint). This is
    // the greedy pairwise sweep's result, found through a grid of the kept points in about linear time.
    static void removeDuplicateKeypoints(std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors, float radius);

    int img_width = 240;
    int img_height = 360;
    bool to_gray = false;
    std::string name = "Base";

protected:
    ErrorCallback error_callback = nullptr;
};

}  // namespace stitchsdk
