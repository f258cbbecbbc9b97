/*
 * Converts box corners to the stored centre and size, and scores how far two boxes overlap, both
 * scores sharing one intersection helper.
 */
#include "shotgrade/object.h"

#include <algorithm>

namespace {

// The area two boxes share; 0 when they do not overlap.
float intersection(const Object& a, const Object& b) {
    const float left = std::max(a.l(), b.l());
    const float top = std::max(a.t(), b.t());
    const float right = std::min(a.r(), b.r());
    const float bottom = std::min(a.b(), b.b());
    if (left >= right || bottom <= top) return 0;
    return (right - left) * (bottom - top);
}

}  // namespace

Object& Object::fromLTRB(float left, float top, float right, float bottom) {
    x = (left + right) / 2;
    y = (top + bottom) / 2;
    w = right - left;
    h = bottom - top;
    return *this;
}

float Object::calcIoU(const Object& other) const {
    const float shared = intersection(*this, other);
    // The shared area is counted in both areas, so it is subtracted once: two boxes of area 4
    // sharing 2 give 2 / (4 + 4 - 2) = 1/3.
    return shared == 0 ? 0 : shared / (area() + other.area() - shared);
}

float Object::calcIoF(const Object& other) const {
    const float shared = intersection(*this, other);
    // Dividing by the smaller area gives 1 for a box lying wholly inside another, however large
    // the outer one is.
    return shared == 0 ? 0 : shared / std::min(area(), other.area());
}
