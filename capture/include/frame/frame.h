#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "json/json.h"
#include "pose/camera.h"
#include "pose/pose.h"
#include "stitcher/stitch_config.h"
#include "stitcher/stitch_error.h"

namespace Retail {

// Matched point pairs (point in this frame, point in the reference), tracking-image pixels.
using MatchedPointPair = std::vector<std::pair<cv::Point2d, cv::Point2d>>;

// One preview frame or one shot. Frames are created once per SDK and reused: they are reset and
// copied, never reallocated while a task runs, because shots point at one another.
class Frame {
public:
    // withImages: also hold the colour shot and its half-size grey image (frames of the store).
    Frame(const StitchConfig* config, bool withImages);
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    void reserve(const StitchConfig* config, bool withImages);
    // Back to "nothing known"; the image buffers are kept.
    void reset();
    // Copies what tracking needs to carry on from this frame (features only when asked). Index, md5,
    // colour images and ECC scores stay with dst.
    void copyTo(Frame& dst, bool withFeatures) const;
    // Sets the pose and everything derived from it: homography, center, corners and guideCorners.
    // rowPitch, when given, is the pitch the guide outline takes (the pitch of the row's first shot).
    void update(const Pose& pose, const Camera& camera, const Pose& planePose, const double* rowPitch);
    // The shot's entry of the task description.
    Json toJson() const;

    const StitchConfig* mConfig;
    int frameId;
    int index;
    cv::Mat image;
    cv::Mat halfGray;
    std::string md5;
    cv::Mat homographyToLastImage;
    cv::Mat homographyToLastRow;
    Frame* lastImage;
    Frame* lastRow;
    double eccLastImage;
    double eccLastRow;
    std::map<Frame*, MatchedPointPair> references;
    cv::Mat gray;
    StitchError status;
    std::vector<cv::Point2d> keypoints;
    cv::Mat descriptors;
    std::map<int, std::vector<int>> grid;
    int direction;
    int row;
    int col;
    double progress;
    bool isKeyFrame;
    bool tracked;
    std::vector<cv::Point> corners;
    std::vector<cv::Point> guideCorners;
    cv::Point center;
    Pose pose;
    Pose sensorPose;
    cv::Mat homography;
    cv::Mat homographyOfPano;
};

}  // namespace Retail
