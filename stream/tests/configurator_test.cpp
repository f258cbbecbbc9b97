// The configuration reader: every JSON value kind turned into its text, keys in byte order, and what
// happens to files that cannot be opened and buffers that do not parse.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "config/configurator.h"
#include "platform/log_capture.h"
#include "stream_test_support.h"

namespace {

using stitchsdk::Configurator;

// The explicit size makes the length, not a terminator, mark the end of the text, so an empty
// string arrives as zero bytes.
Configurator fromText(const std::string& text) {
    return Configurator(text.data(), text.size());
}

TEST(ConfiguratorTest, StoresEveryValueKindAsText) {
    // Integers keep their low 32 bits, read as signed: 4294967297 is 2^32 + 1 and leaves 1, while
    // 18446744073709551615 is 2^64 - 1, all ones, and leaves -1. Fractions get six decimals, so
    // 1e-7 becomes "0.000000", and 320.0 stays a fraction instead of turning into "320".
    const struct {
        const char* json;
        const char* text;
    } cases[] = {
        {R"("SIFT")", "SIFT"},
        {"40", "40"},
        {"-1", "-1"},
        {"4294967297", "1"},  // narrowed to 32 bits
        {"18446744073709551615", "-1"},
        {"0.5", "0.500000"},
        {"320.0", "320.000000"},
        {"1e-7", "0.000000"},
        {"true", "true"},
        {"false", "false"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromText(std::string(R"({"k": )") + c.json + "}").getValue("k"), c.text) << c.json;
    }
}

TEST(ConfiguratorTest, SkipsNullArraysAndObjectsWithALogLine) {
    platform::LogCapture log;
    const Configurator config = fromText(R"({"a": null, "b": [1, 2], "c": {"d": 1}, "e": 2})");
    EXPECT_EQ(config.getKeys(), std::vector<std::string>{"e"});
    for (const char* key : {"a", "b", "c"}) {
        EXPECT_TRUE(log.contains(std::string("Unsupported type for key: ") + key, "STREAM_PANO_SDK")) << key;
    }
    // The member nested in "c" is skipped along with its object, not lifted to the top level.
    EXPECT_FALSE(config.contains("d"));
}

TEST(ConfiguratorTest, LooksUpKeysInByteOrder) {
    const Configurator config = fromText(R"({"b": 1, "a": 2, "B": 3})");
    // 'B' is byte 66 and 'a' is 97, so upper case sorts first whatever the order in the text.
    EXPECT_EQ(config.getKeys(), (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_TRUE(config.contains("a"));
    EXPECT_FALSE(config.contains("c"));
    EXPECT_EQ(config["a"], "2");
    // An absent key yields empty text, not an exception.
    EXPECT_EQ(config.getValue("c"), "");
}

TEST(ConfiguratorTest, ABufferThatDoesNotParseLeavesTheMapEmpty) {
    // A truncated object, both comment styles and empty input: the buffer constructor logs each
    // failure and does not throw.
    for (const std::string& text : {std::string(R"({"a": 1,)"), std::string(R"({"a": 1} // comment)"),
                                    std::string(R"({"a": 1 /* c */})"), std::string()}) {
        // A fresh capture per text keeps an earlier iteration's error line from satisfying this
        // one's check.
        platform::LogCapture log;
        EXPECT_TRUE(fromText(text).getKeys().empty()) << text;
        EXPECT_TRUE(log.contains("Error: ")) << text;
    }
    EXPECT_TRUE(Configurator(nullptr, 10).getKeys().empty());
    EXPECT_TRUE(fromText("[1, 2]").getKeys().empty());  // only an object's members are read
}

TEST(ConfiguratorTest, ReadsExactlyTheGivenLength) {
    const std::string text = R"({"a": 1}garbage)";
    // The object takes exactly 8 bytes; reading a ninth would make the parse fail and leave "a"
    // without a value.
    EXPECT_EQ(Configurator(text.data(), 8).getValue("a"), "1");
}

TEST(ConfiguratorTest, FilesThatCannotBeOpenedOrParsed) {
    streamtest::ScratchDir dir;
    {
        platform::LogCapture log;
        Configurator config;
        // A file that cannot be opened is reported by the return value 1 and a log line, whereas
        // one that does not parse throws.
        EXPECT_EQ(config.readConfigFile(dir / "missing.json"), 1);
        EXPECT_TRUE(config.getKeys().empty());
        EXPECT_TRUE(log.contains("Unable to open config file: " + (dir / "missing.json")));
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read.
    std::ofstream(dir / "broken.json") << R"({"a": )";
    Configurator config;
    EXPECT_THROW(config.readConfigFile(dir / "broken.json"), std::exception);
    std::ofstream(dir / "good.json") << R"({"a": 2.25})";
    EXPECT_EQ(Configurator(dir / "good.json").getValue("a"), "2.250000");
}

}  // namespace
