// A shelf unit tracked into a frame, and the recognition record it carries along.
#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core/types.hpp>

namespace stitchsdk {

// A recognition result attached to a unit. The library carries it along with the unit; nothing in
// the library gives or reads its values.
class IRResult {
private:
    std::string text_[3];
    int64_t value_ = 0;
};

// A detected unit: `box` in pixels of the displayed full-resolution frame. The further fields travel
// with the unit unread.
class Unit {
public:
    Unit() = default;
    explicit Unit(const cv::Rect2f& rect) : box(rect) {}

    cv::Rect2f box;

private:
    int32_t fields_[5] = {};
    std::string text_;
    IRResult ir_result_;
};

}  // namespace stitchsdk
