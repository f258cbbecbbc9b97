/*
 * Converts text between Java strings and standard UTF-8. Reading delegates to pano::javaTextUtf8,
 * while writing decodes the bytes to UTF-16 here and passes the units to NewString with an
 * explicit length. Malformed input does not make the decoder fail: it is replaced or, at the very
 * end, dropped.
 */
#include "jni/java_strings.h"

#include <cstring>

#include "pano/java_text.h"

namespace streampano::jni {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Values from 0x10000 up become a surrogate pair. For U+1F600 the remainder is 0xF600; its upper
// bits give 0xD83D and its low ten bits 0xDE00.
void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
        return;
    }
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
}

// Sequences of 1 to 4 bytes; overlong forms, surrogates and values above U+10FFFF are invalid.
std::u16string utf16FromUtf8(const unsigned char* bytes, size_t length) {
    std::u16string out;
    // The byte count is enough room: one to three bytes yield one unit, and four bytes yield two.
    out.reserve(length);
    size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        size_t n = 0;
        char32_t c = 0;
        // The lowest value that needs a sequence of this length. The bytes C0 80 decode to 0,
        // which is below 0x80, so they are rejected as overlong.
        char32_t smallest = 0;
        if (lead < 0x80) {
            n = 1;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            n = 2;
            c = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            n = 3;
            c = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            n = 4;
            c = lead & 0x07;
            smallest = 0x10000;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        size_t taken = 1;
        // Stops at the first byte that is not a continuation, which is then examined as a new
        // lead: E2 41 gives U+FFFD followed by "A".
        while (taken < n && i + taken < length && (bytes[i + taken] & 0xC0) == 0x80) {
            c = (c << 6) | (bytes[i + taken] & 0x3F);
            ++taken;
        }
        if (taken < n && i + taken == length) break;  // cut short by the end
        if (taken < n || c < smallest || c > 0x10FFFF || isHighSurrogate(c) || isLowSurrogate(c)) {
            out += kReplacement;
        } else {
            appendUtf16(out, c);
        }
        i += taken;
    }
    return out;
}

}  // namespace

bool readJavaString(JNIEnv* env, jstring string, std::string& text) {
    if (string == nullptr) return false;
    text = pano::javaTextUtf8(env, string, '?');
    return true;
}

jstring newJavaString(JNIEnv* env, const char* text, size_t capacity) {
    // strnlen stops at the NUL or at the capacity, so a buffer filled without a terminator is not
    // read past its end.
    const std::u16string chars = utf16FromUtf8(reinterpret_cast<const unsigned char*>(text), strnlen(text, capacity));
    return env->NewString(reinterpret_cast<const jchar*>(chars.data()), static_cast<jsize>(chars.size()));
}

}  // namespace streampano::jni
