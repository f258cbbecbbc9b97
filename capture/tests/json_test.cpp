/*
 * Pins the exact text that Json::dump writes and the type a number takes from its C++ literal.
 * Each test builds its values in memory, with no parsing and no shared state.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/json.h"

using Retail::Json;

TEST(JsonTest, DumpsNestedValuesInTheTaskFileFormat) {
    const Json doc = Json::object{
        {"b", Json::array{1, 0.5, -2.0, 1e-7, 1e21, 0.1}},
        {"a", Json::object{}},
        {"Z", Json::array{}},
        {"c", Json::object{{"y", true}, {"x", false}, {"n", nullptr}}},
        {"nan", std::nan("")},
        {"inf", -std::numeric_limits<double>::infinity()},
        {"s", "line\nq\"b\\t\t\x01\x1f/"},
        {"u", "\xe6\xad\xa3\xe5\xb8\xb8 \xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaa"},
        {"\xc3\xa9", 7},
        {"index", -1},
    };
    // Keys come out in byte order, not as given: Z (0x5A) before a (0x61), and the two-byte key
    // last. Doubles carry up to 17 significant digits, so 0.1 shows its rounding; NaN and infinity
    // become null.
    const std::string expected =
        R"({"Z": [], "a": {}, "b": [1, 0.5, -2, 9.9999999999999995e-08, 1e+21, 0.10000000000000001], )"
        R"("c": {"n": null, "x": false, "y": true}, "index": -1, "inf": null, "nan": null, )"
        R"("s": "line\nq\"b\\t\t\u0001\u001f/", )"
        "\"u\": \"\xe6\xad\xa3\xe5\xb8\xb8 \\u2028\\u2029\xe2\x80\xaa\", \"\xc3\xa9\": 7}";
    EXPECT_EQ(doc.dump(), expected);
}

TEST(JsonTest, KeepsIntegersApartFromDoubles) {
    EXPECT_EQ(Json(3).type(), Json::Type::Int);
    EXPECT_EQ(Json(3.0).type(), Json::Type::Double);
    EXPECT_EQ(Json(2147483647).dump(), "2147483647");
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int either.
    EXPECT_EQ(Json(-2147483647 - 1).dump(), "-2147483648");
    EXPECT_EQ(Json(123456789012.0).dump(), "123456789012");
    EXPECT_EQ(Json(-0.0).dump(), "-0");
    EXPECT_EQ(Json().dump(), "null");
}

TEST(JsonTest, WritesIncompleteSeparatorsAndNulBytes) {
    // The first bytes of U+2028 at the very end are written as they are.
    EXPECT_EQ(Json(std::string("a\xe2\x80")).dump(), "\"a\xe2\x80\"");
    // The length is explicit because a plain C string would end at the leading NUL.
    EXPECT_EQ(Json(std::string("\0x", 2)).dump(), "\"\\u0000x\"");
}
