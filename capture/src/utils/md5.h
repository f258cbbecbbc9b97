#pragma once

#include <cstddef>
#include <string>

namespace Retail {

// MD5 message digest (RFC 1321). Shot files are named by the digest of their JPEG bytes.
class MD5 {
public:
    // The 32-character lowercase hexadecimal digest of the size bytes at data (size >= 0).
    static std::string md5(const void* data, int size);
};

}  // namespace Retail
