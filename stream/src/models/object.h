// One detection of the unit detector.
#pragma once

#include <opencv2/core/types.hpp>

struct Object {
    cv::Rect_<float> rect;  // pixels of the (possibly turned) frame
    int label = 0;          // class; always 0
    float score = 0.f;      // class score of the detection
};
