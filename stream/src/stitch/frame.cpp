/*
 * Makes light copies of frames and frees their heavy data. Releasing a cv::Mat drops one
 * reference, so pixels shared with a light copy live until the last holder lets go.
 */
#include "stitch/frame.h"

#include <vector>

namespace stitchsdk {

Frame Frame::clone() const {
    Frame light;
    light.timestamp = timestamp;
    light.imu_timestamp = imu_timestamp;
    light.width = width;
    light.height = height;
    light.index = index;
    light.local_path = local_path;
    light.compressed_path = compressed_path;
    light.orientation = orientation;
    light.flow_image = flow_image;
    light.flow_keypoints = flow_keypoints;
    return light;
}

void Frame::clear() {
    image.release();
    flow_image.release();
    feature_image.release();
    descriptors.release();
    spare_image_.release();
    homography.release();
}

// features_ready is left as it is, so computeFeatures returns at once for a frame already done
// instead of reading the released image.
void Frame::releaseImagesAndFeatures() {
    image.release();
    feature_image.release();
    flow_image.release();
    descriptors.release();
    spare_image_.release();
    // Emptying a vector keeps its storage; swapping with an empty one frees it.
    std::vector<cv::KeyPoint>().swap(keypoints);
    std::vector<cv::KeyPoint>().swap(flow_keypoints);
}

}  // namespace stitchsdk
