// The colour ramp of the hint box: green from an overlap ratio of 0.45 up, blending to red at 0.3,
// red below it and for a hint that is not valid. Colours are (B, G, R, 0).
#pragma once

#include <opencv2/core.hpp>

namespace SNP {

class Lerp {
public:
    static Lerp& getInstance();

    // The first position i of the stop table (m_stops_alt when `table` is 1, else m_stops) with
    // x >= stop[i]; -1 when there is none (also for NaN).
    int getStopIndex(float x, int table) const;
    // The colour for ratio `x`; red when `valid` is false. Blends are stored in m_result.
    const cv::Scalar& getScalarValue(float x, bool valid);

private:
    Lerp() = default;

    const cv::Scalar m_colors[3] = {{0, 255, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}};
    const float m_stops[3] = {0.8f, 0.45f, 0.3f};
    const float m_stops_alt[3] = {0.0f, 0.8f, 1.0f};
    cv::Scalar m_result;
};

}  // namespace SNP
