/*
 * Reduces the detections and segments in the result vector to one quality value stored at its
 * front. evaluate walks the vector in order, since the position of the second count depends on the
 * first, and countAt checks each count before any finding is read.
 */
#include "shotgrade/evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "pano/invariant.h"

namespace {

constexpr size_t kValuesPerFinding = 5;

// The count stored at `at`, checked to be a whole number whose findings fit in the vector.
size_t countAt(const std::vector<float>& result, size_t at) {
    PANO_ASSERT(at < result.size());
    const float count = result[at];
    // For one box and no segments the size is 8, so the count at 1 has room for (8 - 1 - 1) / 5 =
    // 1 finding.
    const size_t room = (result.size() - at - 1) / kValuesPerFinding;
    // NaN fails the first comparison, so it is rejected as well.
    PANO_ASSERT(count >= 0 && count <= static_cast<float>(room) && count == std::floor(count));
    return static_cast<size_t>(count);
}

}  // namespace

void Evaluator::evaluate(std::vector<float>& result, float angleThreshold, float areaThreshold) {
    const size_t n = countAt(result, 1);
    // The limits start inverted, so without boxes left stays above right and the area is 0.
    float left = 1;
    float top = 1;
    float right = 0;
    float bottom = 0;
    for (size_t i = 0; i < n; ++i) {
        const float* box = &result[2 + kValuesPerFinding * i];
        left = std::min(left, box[1]);
        top = std::min(top, box[2]);
        right = std::max(right, box[3]);
        bottom = std::max(bottom, box[4]);
    }
    const float area = left < right && top < bottom ? (right - left) * (bottom - top) : 0;

    const size_t segmentsAt = 2 + kValuesPerFinding * n;
    const size_t m = countAt(result, segmentsAt);
    float maxAngle = -180;
    float minAngle = 180;
    for (size_t i = 0; i < m; ++i) {
        const float angle = result[segmentsAt + 1 + kValuesPerFinding * i];
        maxAngle = std::max(maxAngle, angle);
        minAngle = std::min(minAngle, angle);
    }
    // Without segments the starting values remain; zeroing them prevents a tilt of 180.
    if (maxAngle < minAngle) maxAngle = minAngle = 0;
    // Angles of -4 and 5 give a tilt of 9, their spread, though neither exceeds 5 alone.
    const float tilt = std::max({std::fabs(minAngle), std::fabs(maxAngle), maxAngle - minAngle});

    if (tilt > angleThreshold) {
        result[0] = kTilted;
    } else if (area < areaThreshold) {
        result[0] = kLowCoverage;
    } else {
        result[0] = kGood;
    }
}
