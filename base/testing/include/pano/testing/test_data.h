// The real photographs that tests and benchmarks may read (shelves/, sequences/), found in the
// folder CMake gives as PANO_DATA_DIR. Without it, a test skips with a message that names what is
// missing; it never passes silently.
#pragma once

#include <sys/stat.h>

#include <string>

#include <opencv2/imgcodecs.hpp>

#ifndef PANO_DATA_DIR
#error "PANO_DATA_DIR must be defined by the build (pano_test or pano_benchmark)"
#endif

namespace pano::testing {

// The full path of `relative` in the data folder, or "" when it is not there.
inline std::string dataFile(const std::string& relative) {
    const std::string dir = PANO_DATA_DIR;
    if (dir.empty()) return {};
    const std::string path = dir + "/" + relative;
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? path : std::string();
}

// The image `relative` of the data folder as cv::imread reads it with `flags`; empty when missing.
inline cv::Mat dataImage(const std::string& relative, int flags = cv::IMREAD_COLOR) {
    const std::string path = dataFile(relative);
    return path.empty() ? cv::Mat() : cv::imread(path, flags);
}

inline std::string missingDataMessage(const std::string& relative) {
    const std::string dir = PANO_DATA_DIR;
    return relative + " not found in the test data folder (" +
           (dir.empty() ? std::string("none configured: set PANO_DATA_DIR") : "\"" + dir + "\"") + ")";
}

}  // namespace pano::testing

// In a GoogleTest body: declares `var` as the path of the data file `relative`, or skips the test.
#define PANO_DATA_FILE_OR_SKIP(var, relative)                         \
    const std::string var = ::pano::testing::dataFile(relative);      \
    if (var.empty()) GTEST_SKIP() << ::pano::testing::missingDataMessage(relative)

// In a GoogleTest body: declares `var` as the data image `relative` read with `flags`, or skips.
#define PANO_DATA_IMAGE_OR_SKIP(var, relative, flags)                         \
    const cv::Mat var = ::pano::testing::dataImage(relative, flags);          \
    if (var.empty()) GTEST_SKIP() << ::pano::testing::missingDataMessage(relative)
