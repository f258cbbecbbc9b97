// A file's whole text, for tests that check what a program wrote.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace pano::testing {

// The bytes of `path`; "" when it cannot be read.
inline std::string readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace pano::testing
