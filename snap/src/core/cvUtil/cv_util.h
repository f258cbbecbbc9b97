// The stitching-info document and the float-to-integer point conversion of the snap stitcher.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace SNP {
class PanoFrame;
}

namespace SNP::vis {

class CvUtil {
public:
    CvUtil() = default;
    ~CvUtil() = default;

    // The JSON document of how the panorama frames chain together: "bestPov" (the best index),
    // "pair" (one object per consecutive pair of frames: the newer frame's relative homography row by
    // row, both indices and both identifiers, an empty "pixelCorrespondence") and "resize" 0.25, in
    // JsonCpp's styled form (three-space indentation, " : ", final end of line). One frame gives the
    // empty string. The text also goes to the system log at LOG_CRIT.
    static std::string generateStitchingInfo(const std::vector<PanoFrame*>& frames, int bestIndex);

    // dst <- src with both coordinates truncated toward zero (clamped to the int range, NaN as 0).
    static void convertPoint2fToPoint2i(const std::vector<cv::Point2f>& src, std::vector<cv::Point>& dst);
};

}  // namespace SNP::vis
