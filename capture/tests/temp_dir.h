#pragma once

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
