// ORB keypoints of 1080 x 1920 RGBA frames: `start` takes a first frame's keypoints and descriptors
// and a quarter-size copy, `stitch` reports the keypoints of a further frame. Not used by the
// binding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

class Stitcher {
public:
    static constexpr int kWidth = 1080;
    static constexpr int kHeight = 1920;

    Stitcher();

    // `rgba`: a packed kWidth x kHeight RGBA frame.
    std::string start(const uint8_t* rgba);
    // Clears `result`; once `start` stored descriptors, appends x / kWidth and y / kHeight of each
    // ORB keypoint of the frame.
    std::string stitch(const uint8_t* rgba, std::vector<float>& result);

private:
    cv::Ptr<cv::ORB> mOrb;
    cv::Ptr<cv::BFMatcher> mMatcher;
    cv::Mat mSmall;  // quarter-size BGR copy of the first frame
    std::vector<cv::KeyPoint> mKeypoints;
    cv::Mat mDescriptors;
};
