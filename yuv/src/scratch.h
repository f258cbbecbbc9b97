// Scratch memory for conversions that pass through an intermediate image.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

namespace yuvbridge {

using Scratch = std::unique_ptr<uint8_t[]>;

// `bytes` uninitialised bytes, or null when they cannot be had.
inline Scratch allocateScratch(int64_t bytes) {
    return Scratch(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
}

}  // namespace yuvbridge
