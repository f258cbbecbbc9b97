#pragma once

#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

// A real shelf photo (cereal boxes, print and text) in grey; empty when PANO_DATA_DIR does not
// hold it.
inline cv::Mat shelfPhoto() {
    const std::string dir = PANO_DATA_DIR;
    if (dir.empty()) return {};
    return cv::imread(dir + "/shelves/m1.png", cv::IMREAD_GRAYSCALE);
}

#define SKIP_WITHOUT_SHELF_PHOTO(photo) \
    if ((photo).empty()) GTEST_SKIP() << "shelves/m1.png not found under PANO_DATA_DIR (\"" PANO_DATA_DIR "\")"

// The view `size` of `photo` through `motion` from the top-left corner `origin`: pixel x of the
// result shows photo point origin + motion * x.
inline cv::Mat viewOf(const cv::Mat& photo, cv::Point2d origin, const cv::Matx33d& motion, cv::Size size) {
    const cv::Matx33d shift(1, 0, origin.x, 0, 1, origin.y, 0, 0, 1);
    cv::Mat view;
    cv::warpPerspective(photo, view, cv::Mat(shift * motion), size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    return view;
}
