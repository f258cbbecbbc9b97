#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "pano/testing/temp_dir.h"

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir : public pano::testing::TempDir {
public:
    TempDir() : pano::testing::TempDir("shelfsweep") {}
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The digest md5sum (coreutils) gives for the file: an implementation independent of the engine's.
inline std::string md5sumOf(const std::string& path) {
    FILE* pipe = popen(("md5sum '" + path + "'").c_str(), "r");
    if (!pipe) return "";
    char digest[33] = {};
    const size_t n = std::fread(digest, 1, 32, pipe);
    pclose(pipe);
    return std::string(digest, n);
}
