// Small matrices and corner checks shared by the geometry tests.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "stream_test_support.h"

namespace streamtest {

// A 3 x 3 float matrix from nine row-major values.
inline cv::Mat mat(double h00, double h01, double h02, double h10, double h11, double h12, double h20 = 0,
                   double h21 = 0, double h22 = 1) {
    cv::Mat m = (cv::Mat_<double>(3, 3) << h00, h01, h02, h10, h11, h12, h20, h21, h22);
    m.convertTo(m, CV_32F);
    return m;
}

inline cv::Mat identity() {
    return cv::Mat::eye(3, 3, CV_32F);
}
inline cv::Mat shift(double dx, double dy) {
    return mat(1, 0, dx, 0, 1, dy);
}
inline cv::Mat scaling(double sx, double sy) {
    return mat(sx, 0, 0, 0, sy, 0);
}

inline std::vector<cv::Point2f> corners(float width, float height) {
    return {{0, 0}, {width, 0}, {width, height}, {0, height}};
}
// The corners of the 1000 x 800 frame the geometry tests place.
inline const std::vector<cv::Point2f> kCorners = corners(1000, 800);

// Largest element difference between two matrices of any element types.
inline double difference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat da, db;
    a.convertTo(da, CV_64F);
    b.convertTo(db, CV_64F);
    return cv::norm(da, db, cv::NORM_INF);
}

// Where a point lands under H.
inline cv::Point2d mapped(const cv::Mat& H, cv::Point2d p) {
    cv::Mat h;
    H.convertTo(h, CV_64F);
    const cv::Mat v = h * (cv::Mat_<double>(3, 1) << p.x, p.y, 1.0);
    return {v.at<double>(0) / v.at<double>(2), v.at<double>(1) / v.at<double>(2)};
}

// Random texture of `type` (8-bit, one or three channels) blurred by `sigma` and stretched over 0 to 255,
// different for each seed.
inline cv::Mat smoothTexture(cv::Size size, int type, int seed, double sigma) {
    cv::Mat noise(size, type);
    // Seeds far apart: cv::RNG streams from neighbouring small seeds are correlated.
    cv::RNG rng(static_cast<uint64>(seed) * 0x9E3779B97F4A7C15ULL);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, noise, cv::Size(), sigma);
    cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
    return noise;
}

// Writes `image` losslessly as <name>.png in `dir`; returns the path.
inline std::string writePng(const ScratchDir& dir, const std::string& name, const cv::Mat& image) {
    const std::string path = dir / (name + ".png");
    if (!cv::imwrite(path, image)) throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace streamtest
