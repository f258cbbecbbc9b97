// Text that comes from Java, as standard UTF-8.
//
// JNI's GetStringUTFChars gives "modified UTF-8": a NUL becomes the two bytes C0 80 and a character
// outside the Basic Multilingual Plane (an emoji) becomes two three-byte halves of a surrogate pair.
// File systems, JSON writers and logs read neither as the character Java holds, so a string is read
// as its UTF-16 code units (GetStringRegion) and converted here: a pair becomes one four-byte
// sequence, a NUL one zero byte. A surrogate without its partner, which Java strings may hold, has no
// UTF-8 form and becomes `replacement`: U+FFFD, the replacement character, unless the text must match
// bytes that Java itself writes (a file name: Java's encoder writes '?').
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pano {

inline std::string utf16ToUtf8(const uint16_t* units, size_t length, uint32_t replacement = 0xFFFD) {
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = units[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (high || low) {
            c = replacement;
        }
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | c >> 6);
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | c >> 12);
            text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | c >> 18);
            text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

}  // namespace pano
