// A fuzz input read front to back as fixed-size little-endian fields, then free bytes.
//
// Past the end every field reads as zeros, so any input, even an empty one, is a complete record:
// the fuzzer never wastes runs on inputs a harness would skip. The seed script (seeds.py) writes
// the same layouts with Python's struct module.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace pano::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : mAt(data), mEnd(data + size) {}

    // The next sizeof(T) bytes as a T; zeros past the end.
    template <typename T>
    T take() {
        static_assert(std::is_trivially_copyable_v<T>, "a field is plain bytes");
        T value{};
        const size_t count = std::min(sizeof(T), left());
        if (count > 0) std::memcpy(&value, mAt, count);
        mAt += count;
        return value;
    }

    // A string of a length byte and that many bytes (fewer at the end).
    std::string text() {
        const size_t length = std::min<size_t>(take<uint8_t>(), left());
        std::string value(reinterpret_cast<const char*>(mAt), length);
        mAt += length;
        return value;
    }

    // A run of bytes given by a 16-bit length and that many bytes (fewer at the end).
    struct Bytes {
        const uint8_t* data;
        size_t size;
    };
    Bytes bytes() {
        const size_t length = std::min<size_t>(take<uint16_t>(), left());
        const Bytes run{mAt, length};
        mAt += length;
        return run;
    }

    // The bytes not read yet; reading them ends the input.
    const uint8_t* rest() const { return mAt; }
    size_t left() const { return static_cast<size_t>(mEnd - mAt); }

private:
    const uint8_t* mAt;
    const uint8_t* mEnd;
};

}  // namespace pano::fuzz
