#pragma once

#include <ostream>

#include <opencv2/core.hpp>

#include "frame/frame.h"
#include "stitcher/stitch_config.h"
#include "utils/utils.h"

// What the binding sets on top of the defaults for a phone with both sensors: a 600 x 400 panorama
// and a preview of previewWidth rows x previewHeight columns (the luma plane). Not verified: init
// verifies its own copy.
// Degrees in radians.
inline double deg(double degrees) {
    return degrees * CV_PI / 180;
}

inline Retail::StitchConfig phoneConfig(int previewWidth = 960, int previewHeight = 1280, int maxImageNum = 2) {
    Retail::StitchConfig config;
    config.hasGyroscope = true;
    config.hasGravity = true;
    config.panoWidth = 600;
    config.panoHeight = 400;
    config.previewWidth = previewWidth;
    config.previewHeight = previewHeight;
    config.maxImageNum = maxImageNum;
    return config;
}

// The same, verified, for objects built straight from a configuration (derived fields set).
inline Retail::StitchConfig phoneTrackingConfig() {
    Retail::StitchConfig config = phoneConfig();
    config.verify();
    return config;
}

// Point pairs on a grid of `step` pixels of the 240 x 320 tracking image: (p in the frame of
// homography `from`, the same plane point in the frame of homography `to`).
inline Retail::MatchedPointPair pairsBetween(const cv::Mat& from, const cv::Mat& to, int step) {
    const cv::Matx33d M = cv::Matx33d(to).inv() * cv::Matx33d(from);
    Retail::MatchedPointPair pairs;
    for (int y = 10; y < 320; y += step) {
        for (int x = 10; x < 240; x += step) {
            cv::Point2d q;
            Retail::Utils::projectPoint(cv::Point2d(x, y), q, M.val);
            pairs.emplace_back(cv::Point2d(x, y), q);
        }
    }
    return pairs;
}

namespace Retail {

// Test failures print status codes as numbers.
inline void PrintTo(StitchError error, std::ostream* os) {
    *os << static_cast<int>(error);
}

}  // namespace Retail
