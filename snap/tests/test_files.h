// Files of the snap tests: a fresh folder per test, removed after it, and whole-file reads.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "pano/testing/temp_dir.h"

namespace SNP::testing {

using pano::testing::TempDir;

// The whole file, byte for byte; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace SNP::testing
