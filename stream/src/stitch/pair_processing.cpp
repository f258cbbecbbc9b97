// Pair processing on the stitch thread: features once per keyframe, matching, the pair transform.
#include <exception>
#include <string>
#include <vector>

#include "image_features/brute_force_matching.h"
#include "stitch/frame_conversion.h"
#include "stitch/pair_transform.h"
#include "stitch/stitcher.h"
#include "stream_log.h"

namespace stitchsdk {
namespace {

// Images at least this wide are extracted by SIFT in overlapping bands.
constexpr int kTiledWidth = 4097;
constexpr int kTiles = 3;
constexpr int kTileOverlap = 256;

// Appends the keypoint positions each match names. A matcher's indices are checked against the keypoint
// lists; the count of matches dropped for naming no keypoint is returned.
size_t matchedPoints(const std::vector<cv::DMatch>& matches, const Frame& src, const Frame& dst,
                     std::vector<cv::Point2f>& src_points, std::vector<cv::Point2f>& dst_points) {
    size_t dropped = 0;
    for (const cv::DMatch& match : matches) {
        if (match.queryIdx < 0 || static_cast<size_t>(match.queryIdx) >= src.keypoints.size() || match.trainIdx < 0 ||
            static_cast<size_t>(match.trainIdx) >= dst.keypoints.size()) {
            ++dropped;
            continue;
        }
        src_points.push_back(src.keypoints[static_cast<size_t>(match.queryIdx)].pt);
        dst_points.push_back(dst.keypoints[static_cast<size_t>(match.trainIdx)].pt);
    }
    return dropped;
}

}  // namespace

int Stitcher::processFramePair(FramePair& pair) {
    Frame& src = *pair.src_frame;
    Frame& dst = *pair.dst_frame;
    computeFeatures(src);
    computeFeatures(dst);

    std::vector<cv::DMatch> matches;
    const std::string& matcher = stitcher_config_.feature_matcher_type;
    if (matcher == "BF") {
        matchWithRatioTest(*bf_matcher, src.descriptors, dst.descriptors, matches);
    } else if (matcher == "LIGHTGLUE") {
        try {
            lightglue_matcher->match(src.descriptors, src.keypoints, dst.descriptors, dst.keypoints, displayedSize(src),
                                     matches);
        } catch (const std::exception& e) {
            LOGW("Waring: lightglue_matcher match failed, %s", e.what());
        }
    } else {
        LOGE("Error: feature matcher type not supported, %s", matcher.c_str());
        LOGI("Supported feature matcher types: BF, LIGHTGLUE");
        return 1;
    }

    pair.src_points.clear();
    pair.dst_points.clear();
    const size_t dropped = matchedPoints(matches, src, dst, pair.src_points, pair.dst_points);
    if (dropped > 0) LOGW("Warning: %zu matches named no keypoint and were dropped", dropped);

    cv::Mat H, mask;
    try {
        estimatePairTransform(pair.src_points, pair.dst_points, H, mask);
    } catch (const std::exception& e) {
        LOGE("Error: findHomography failed, %s", e.what());
        return 1;
    }
    if (H.empty()) {
        LOGE("Error: findHomography failed");
        return 1;
    }
    H.convertTo(H, CV_32F);
    const int inliers = cv::countNonZero(mask == 1);
    LOGD("match size inliers size: %zu %zu", pair.src_points.size(), static_cast<size_t>(inliers));
    pair.valid = true;
    pair.homography = H;
    pair.direction = H.at<float>(0, 2) > 0 ? 1 : 2;
    pair.num_inliers = inliers;
    pair.num_matches = static_cast<int>(pair.src_points.size());
    LOGI("frame pair added, src_frame.index: %d, dst_frame.index: %d", src.index, dst.index);
    return 0;
}

// Pre-processes a keyframe that has no features yet (writing its files, releasing its full image),
// extracts its features and scales their positions to its displayed full resolution. A failure is logged
// and leaves the frame with what was computed.
void Stitcher::computeFeatures(Frame& frame) {
    if (frame.features_ready) return;
    try {
        frame.feature_image = feature_detector->preProcessImage(frame.image, frame.local_path, frame.compressed_path,
                                                                frame.orientation == 90);
        if (stitcher_config_.feature_detector_type == "SIFT" && frame.feature_image.cols >= kTiledWidth) {
            feature_detector->processImageInTiles(frame.feature_image, frame.keypoints, frame.descriptors, kTiles,
                                                  kTileOverlap, 720, 1280, false);
        } else {
            feature_detector->detectAndCompute(frame.feature_image, frame.keypoints, frame.descriptors);
        }
        frame.features_ready = true;
        feature_detector->scaleKeypoints(frame.feature_image.size(), displayedSize(frame), frame.keypoints,
                                         frame.keypoints);
    } catch (const std::exception& e) {
        LOGW("Waring: feature_detector detectAndCompute failed, %s", e.what());
    }
}

}  // namespace stitchsdk
