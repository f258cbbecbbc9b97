// Small matrices and corner checks shared by the geometry tests.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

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

}  // namespace streamtest
