// Pictures of the evaluation report: scaled down so that one page can show many of them.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace sim::eval {

// The longer side of a picture in the report, in pixels.
constexpr int kReportPictureSide = 3000;

// Writes `image` (8-bit BGR) as JPEG, scaled down (never up) to at most kReportPictureSide pixels on
// its longer side, creating the folder when missing. Throws std::runtime_error when it cannot.
void writeReportPicture(const std::string& path, const cv::Mat& image);

}  // namespace sim::eval
