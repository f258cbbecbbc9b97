// One camera frame inside the engine: the converted image, its small flow copy, the keyframe decision
// and, for keyframes, the features the stitch thread computes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "stitch/unit.h"

namespace stitchsdk {

class Frame {
public:
    int64_t timestamp = 0;
    int64_t imu_timestamp = 0;
    int32_t width = 0;   // as received, not turned
    int32_t height = 0;  // as received, not turned
    int32_t index = -1;  // the intake counter once processed
    std::string local_path;
    std::string compressed_path;
    int32_t orientation = 0;  // degrees as received; 90 turns the frame clockwise for processing
    int32_t move_direction = 0;
    float accelerometer[3] = {};
    float gyroscope[3] = {};
    cv::Mat image;          // full resolution, 8-bit BGR, never turned
    cv::Mat feature_image;  // what the feature extractor was given
    cv::Mat flow_image;     // small grey image for optical flow
    bool is_keyframe = false;
    bool features_ready = false;
    cv::Mat descriptors;  // one row per keypoint
    cv::Mat homography = cv::Mat::eye(3, 3, CV_64F);
    cv::Point2f shift;                         // average optical-flow displacement in full-resolution pixels
    std::vector<cv::KeyPoint> keypoints;       // displayed full-resolution coordinates once computed
    std::vector<cv::KeyPoint> flow_keypoints;  // start points of the next frame's optical flow
    std::vector<Unit> units;
    int32_t quality = 0;

    // A frame that carries only what the next frame's intake needs: identity, paths, orientation, the
    // flow image (sharing its pixels) and a copy of the flow keypoints. No full-resolution image.
    Frame clone() const;
    // Releases the images, the descriptors and the homography.
    void clear();
    // Gives back the memory of what only pair processing needs: the full-resolution, feature and flow
    // images, the descriptors and both keypoint lists. Identity, timestamps, paths, sizes, orientation and
    // units stay, and so does features_ready.
    void releaseImagesAndFeatures();

private:
    cv::Mat spare_image_;
    std::vector<cv::Point2f> spare_points_;
    int32_t spare_ = 0;
};

}  // namespace stitchsdk
