#pragma once

#include <opencv2/core.hpp>

#include "pano/testing/test_data.h"

// A real shelf photo, read in grey, and the 240 x 320 tracking-size crop of it the tests use.
inline constexpr const char* kShelfPhoto = "shelves/m1.png";

// Cereal boxes with print and text: the right edge of one box, the gap, the next box.
inline const cv::Rect kShelfCrop(600, 70, 240, 320);
