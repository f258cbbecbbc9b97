/*
 * Stores an image as a JPEG whose longer side is at most kReportPictureSide, and throws when it
 * cannot be written.
 */
#include "eval/report_picture.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace sim::eval {

void writeReportPicture(const std::string& path, const cv::Mat& image) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    // Only ever shrinks: for a limit of 1000, 4000 x 2000 gives 0.25 and 800 x 600 stays at 1.
    const double scale = std::min(1.0, double(kReportPictureSide) / std::max(image.cols, image.rows));
    cv::Mat scaled = image;
    if (scale < 1) cv::resize(image, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
    if (!cv::imwrite(path, scaled, {cv::IMWRITE_JPEG_QUALITY, 85})) throw std::runtime_error("cannot write " + path);
}

}  // namespace sim::eval
