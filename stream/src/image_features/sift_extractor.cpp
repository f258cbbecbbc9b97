/*
 * Finds keypoints and descriptors with one OpenCV SIFT detector per extractor.
 */
#include "image_features/sift_extractor.h"

namespace stitchsdk {

// The leading 0 sets no limit on the number of keypoints.
SIFTExtractor::SIFTExtractor() : sift(cv::SIFT::create(0, 3, 0.04, 10, 1.6)) {}

void SIFTExtractor::detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors) {
    sift->detectAndCompute(image, cv::noArray(), keypoints, descriptors);
}

}  // namespace stitchsdk
