#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "json/json.h"
#include "stitcher/stitch_config.h"

namespace Retail {

// Pinhole model of an image of 2*cx x 2*cy pixels looking at the shelf plane.
class Camera {
public:
    // The tracking image: width x height of the configuration.
    explicit Camera(const StitchConfig* config);
    // An image of w x h pixels: centre (w/2, h/2), focal sqrt(w*h).
    Camera(int w, int h);

    void init(double cx, double cy, double focal);
    const cv::Mat& getK() const;
    const cv::Mat& getInvK() const;

    // The integer centre ((int)cx, (int)cy), mapped by the 3x3 homography H (nine doubles, row by
    // row) with integer projection when H is not null.
    cv::Point2d getCenter(const double* H) const;
    // The image corners top-left, top-right, bottom-right, bottom-left, mapped likewise.
    std::vector<cv::Point> getCorners(const double* H) const;

    // {"cx": cx, "cy": cy, "focal": focal}
    Json toJson() const;

    double focal;
    double cx;
    double cy;
    cv::Mat mK;
    cv::Mat mInvK;
};

}  // namespace Retail
