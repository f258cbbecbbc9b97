// MD5 against RFC 1321's test suite and against md5sum around the padding boundaries.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "utils/md5.h"

using Retail::MD5;

TEST(MD5Test, Rfc1321TestSuite) {
    const std::pair<std::string, std::string> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : suite)
        EXPECT_EQ(MD5::md5(text.data(), static_cast<int>(text.size())), digest) << '"' << text << '"';
}

// Every length from 0 to 130 bytes crosses the padding boundaries (55/56 and 63/64/65 bytes in
// the last block, and the second block).
TEST(MD5Test, MatchesMd5sumAcrossThePaddingBoundaries) {
    TempDir dir;
    std::vector<unsigned char> bytes;
    // Padding takes at least nine bytes of a 64-byte block: 0x80 and an 8-byte length. So 55 bytes
    // still fit one block, while 56 need a second.
    for (int length = 0; length <= 130; ++length) {
        const std::string path = dir.path() + "/bytes";
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // An empty vector's data() may be null, so length 0 skips the write and leaves an empty
        // file.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        // Closing flushes the buffered bytes, which must be in the file before it is hashed.
        std::fclose(file);
        const std::string expected = md5sumOf(path);
        // A digest is 32 hex digits; any other size ends the test here instead of failing again at
        // each length.
        ASSERT_EQ(expected.size(), 32u) << "md5sum is needed for this test";
        EXPECT_EQ(MD5::md5(bytes.data(), length), expected) << length << " bytes";
        // Appended after the check, so bytes holds exactly length bytes at the start of each pass.
        // The cast wraps modulo 256: length 7 gives 270, stored as 14.
        bytes.push_back(static_cast<unsigned char>(length * 37 + 11));
    }
}
