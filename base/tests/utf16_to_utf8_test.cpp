// Java's UTF-16 as standard UTF-8: a table of the forms modified UTF-8 gets wrong (NUL, a surrogate
// pair) and of lone surrogates, and every Basic Multilingual Plane character and a spread of others
// against glibc's iconv.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

#include "pano/utf16_to_utf8.h"

namespace {

// Compares pano::utf16ToUtf8 with expected bytes written by hand, then with iconv on one long run
// of characters. Lone surrogates appear only in the handwritten tests, since the iconv input is
// built from valid characters and whole pairs.
std::string convert(const std::vector<uint16_t>& units) {
    return pano::utf16ToUtf8(units.data(), units.size());
}

TEST(Utf16ToUtf8Test, WritesEachFormAsStandardUtf8) {
    const struct {
        const char* name;
        std::vector<uint16_t> units;
        std::string utf8;
    } cases[] = {
        {"empty", {}, ""},
        {"ascii", {'a', '-', '1'}, "a-1"},
        {"nul is one zero byte", {'a', 0, 'b'}, std::string("a\0b", 3)},
        {"two bytes", {0xE9}, "\xC3\xA9"},
        {"three bytes", {0x8D27, 0x67B6}, "\xE8\xB4\xA7\xE6\x9E\xB6"},
        {"a pair is one four-byte character", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"the last character", {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        {"a lone high surrogate at the end", {'x', 0xD83D}, "x\xEF\xBF\xBD"},
        {"a lone high surrogate before a letter", {0xD83D, 'y'}, "\xEF\xBF\xBDy"},
        {"a lone low surrogate", {0xDE00, 'z'}, "\xEF\xBF\xBDz"},
        {"a pair in the wrong order", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(convert(c.units), c.utf8) << c.name;
}

TEST(Utf16ToUtf8Test, ALoneSurrogateTakesTheGivenReplacement) {
    // A lone high surrogate, a letter, a whole pair and a lone low one: only the two lone units
    // become '?'.
    const std::vector<uint16_t> units = {0xD83D, 'a', 0xD83D, 0xDE00, 0xDE00};
    EXPECT_EQ(pano::utf16ToUtf8(units.data(), units.size(), '?'), "?a\xF0\x9F\x98\x80?");
}

TEST(Utf16ToUtf8Test, AgreesWithIconv) {
    std::vector<uint16_t> units;
    for (uint32_t c = 1; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF) units.push_back(uint16_t(c));
    // The step of 499 samples the planes above the first; it does not land on 0x10FFFF, which the
    // table covers.
    for (uint32_t c = 0x10000; c <= 0x10FFFF; c += 0x1F3) {
        // For 0x1F600 the offset is 0xF600: its upper bits, 0x3D, give 0xD83D and its low ten,
        // 0x200, give 0xDE00.
        units.push_back(uint16_t(0xD800 + ((c - 0x10000) >> 10)));
        units.push_back(uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    ASSERT_NE(cd, iconv_t(-1));
    std::vector<char> in(units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i) {
        // Low byte first on any host, to match the "UTF-16LE" given to iconv_open.
        in[2 * i] = char(units[i] & 0xFF);
        in[2 * i + 1] = char(units[i] >> 8);
    }
    // Four bytes per unit is ample: a single unit needs at most three, and a pair needs four for
    // its two.
    std::string out(units.size() * 4, '\0');
    char* from = in.data();
    char* to = out.data();
    size_t fromLeft = in.size(), toLeft = out.size();
    ASSERT_NE(iconv(cd, &from, &fromLeft, &to, &toLeft), size_t(-1));
    iconv_close(cd);
    // iconv has lowered toLeft to the space still unused, so this cuts off the zero tail before
    // the comparison.
    out.resize(out.size() - toLeft);
    EXPECT_EQ(convert(units), out);
}

}  // namespace
