#pragma once

#include <string>

#include <opencv2/imgcodecs.hpp>

// A real shelf photo in grey, and the 240 x 320 tracking-size crop the tests use. Empty when the
// photo is not available (PANO_DATA_DIR unset or missing).
inline cv::Mat loadShelfPhoto() {
    const std::string dir = PANO_DATA_DIR;
    if (dir.empty()) return {};
    return cv::imread(dir + "/shelves/m1.png", cv::IMREAD_GRAYSCALE);
}

// Cereal boxes with print and text: the right edge of one box, the gap, the next box.
inline const cv::Rect kShelfCrop(600, 70, 240, 320);

#define SKIP_WITHOUT_PHOTO(photo) \
    if ((photo).empty()) GTEST_SKIP() << "shelves/m1.png not found under PANO_DATA_DIR (\"" PANO_DATA_DIR "\")"
