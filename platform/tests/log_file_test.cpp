/*
 * Runs real log calls through a LogFile and compares what reaches the file with what reaches
 * standard error. logThrough performs one such run and returns both texts, which the tests check
 * for format, echo, appending and the return to standard error afterwards.
 */
#include "platform/log_file.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>

#include "pano/testing/temp_dir.h"
#include "pano/testing/text_file.h"

namespace {

// What one message logged while a LogFile of `echo` lives leaves in the file and on standard error.
struct Logged {
    std::string file;
    std::string stderrText;
    long lines = 0;
};

// The standard error capture encloses the LogFile's whole life, and the file is read only after
// the destructor has closed it.
Logged logThrough(const std::string& path, bool echo) {
    Logged logged;
    testing::internal::CaptureStderr();
    {
        platform::LogFile log(path, echo);
        __android_log_print(ANDROID_LOG_ERROR, "Probe", "area ratio %d", 97);
        // Taken inside the scope because the count is reached through the live object.
        logged.lines = log.lines();
    }
    logged.stderrText = testing::internal::GetCapturedStderr();
    logged.file = pano::testing::readTextFile(path);
    return logged;
}

TEST(LogFile, WritesEachMessageAsALineAndEchoesOnlyWhenAsked) {
    pano::testing::TempDir dir("log-file");
    for (const bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "echo" : "quiet");
        // Each case gets its own file: LogFile appends, and regex_match must match the entire
        // content, so a second line would fail it.
        const std::string path = dir / (echo ? "echo.log" : "quiet.log");
        const Logged logged = logThrough(path, echo);
        EXPECT_TRUE(std::regex_match(logged.file, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d E Probe: area ratio 97\n)")))
            << logged.file;
        EXPECT_EQ(logged.lines, 1);
        EXPECT_EQ(logged.stderrText.find("area ratio 97") != std::string::npos, echo) << logged.stderrText;
    }
}

TEST(LogFile, AppendsAndLetsGoOfTheLogWhenItEnds) {
    pano::testing::TempDir dir("log-file");
    const std::string path = dir / "engine.log";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // LogFile opens the same path.
    std::ofstream(path) << "earlier run\n";
    logThrough(path, false);
    testing::internal::CaptureStderr();
    __android_log_print(ANDROID_LOG_WARN, "Probe", "after the file");
    const std::string after = testing::internal::GetCapturedStderr();
    const std::string text = pano::testing::readTextFile(path);
    // Searching backwards from position 0 can match only at the very start, which proves the old
    // content was kept in front.
    EXPECT_EQ(text.rfind("earlier run\n", 0), 0u) << text;
    EXPECT_NE(text.find("area ratio 97"), std::string::npos);
    EXPECT_EQ(text.find("after the file"), std::string::npos);
    EXPECT_NE(after.find("after the file"), std::string::npos);
    // Opening for append creates a file but not its directory, so the constructor throws.
    EXPECT_THROW(platform::LogFile(dir / "missing/engine.log", false), std::runtime_error);
}

}  // namespace
