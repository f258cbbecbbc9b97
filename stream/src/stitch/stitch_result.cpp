/*
 * Reserves room for 20 keyframe paths up front and empties the accumulated result for another run.
 */
#include "stitch/stitch_result.h"

namespace stitchsdk {

StitchResult::StitchResult() {
    image_paths.reserve(20);
}

void StitchResult::clear() {
    pano.release();
    image_paths.clear();
    pano_path.clear();
    for (cv::Mat& homography : homographies) homography.release();
    homographies.clear();
}

}  // namespace stitchsdk
