/*
 * Picks the hint colour by finding the stop that the ratio reaches and blending between
 * neighbouring colours.
 */
#include "core/cvUtil/lerp.h"

namespace SNP {

Lerp& Lerp::getInstance() {
    static Lerp instance;
    return instance;
}

int Lerp::getStopIndex(float x, int table) const {
    const float* stops = table == 1 ? m_stops_alt : m_stops;
    for (int i = 0; i < 3; ++i) {
        if (x >= stops[i]) return i;
    }
    return -1;
}

const cv::Scalar& Lerp::getScalarValue(float x, bool valid) {
    if (!valid) return m_colors[2];
    const int i = getStopIndex(x, 0);
    if (i == 0) return m_colors[0];
    if (i > 0 && i < 3) {
        // The stops descend, so both differences are negative or zero and f runs from 0 to 1:
        // 0.375 gives about 0.5, halfway from green to red.
        const double f = (double(x) - m_stops[i - 1]) / (double(m_stops[i]) - m_stops[i - 1]);
        m_result = m_colors[i - 1] + (m_colors[i] - m_colors[i - 1]) * f;
        return m_result;
    }
    return m_colors[2];
}

}  // namespace SNP
