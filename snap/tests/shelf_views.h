// Views of a rendered shelf for the snap tests: pictures whose geometry against each other is known.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "sim/scene.h"

namespace SNP::testing {

// A four-row shelf, 2400 x 1200 pixels.
inline const cv::Mat& shelf() {
    static const cv::Mat scene = sim::renderShelfScene({7, 2400, 1200, 4}).image;
    return scene;
}

// The picture of `size` whose pixel p shows the shelf at viewToShelf * p.
inline cv::Mat view(cv::Size size, const cv::Matx33d& viewToShelf) {
    cv::Mat out;
    cv::warpPerspective(shelf(), out, cv::Mat(viewToShelf), size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_REFLECT);
    return out;
}

// The picture of `size` whose top-left pixel shows the shelf at `origin`.
inline cv::Mat view(cv::Size size, cv::Point2d origin) {
    return view(size, cv::Matx33d(1, 0, origin.x, 0, 1, origin.y, 0, 0, 1));
}

inline cv::Mat grey(const cv::Mat& bgr) {
    cv::Mat g;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    return g;
}

}  // namespace SNP::testing
