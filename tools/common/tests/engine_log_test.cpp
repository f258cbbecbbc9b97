/*
 * Checks where each kind of output ends up while an EngineLog lives, quiet and verbose, and that
 * standard error works again afterwards. writeThrough() sends one line down each route and returns
 * the file's text, the captured console and the line count. The test then looks for each line in
 * both places.
 */
#include "pano_tools/engine_log.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "pano/testing/temp_dir.h"
#include "pano/testing/text_file.h"

namespace {

// An Android log line, a runtime's line on standard error and a tool's warning on the console, written while
// an EngineLog of `verbose` lives; then a line on standard error after it.
struct Written {
    std::string file, console;
    long lines = 0;
};

Written writeThrough(const std::string& path, bool verbose) {
    Written written;
    // Capturing starts before the log is made, so the standard error that the log saves and later
    // restores is the capture, which stands in for the console.
    testing::internal::CaptureStderr();
    {
        pano_tools::EngineLog log(path, verbose);
        __android_log_print(ANDROID_LOG_ERROR, "Probe", "area ratio 0.97");
        std::fprintf(stderr, "TBB Warning: a runtime's own line\n");
        std::fprintf(log.console(), "tool: warning\n");
        std::fflush(log.console());
        // Counted while the log is alive; the line written after the block must reach the console
        // alone.
        written.lines = log.lines();
    }
    std::fprintf(stderr, "after the log\n");
    written.console = testing::internal::GetCapturedStderr();
    written.file = pano::testing::readTextFile(path);
    return written;
}

bool has(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

TEST(EngineLog, KeepsTheEnginesLinesOffTheConsoleUnlessVerbose) {
    pano::testing::TempDir dir("engine-log");
    // The temporary stream closes at the end of the statement, so the old line is on disk before
    // the log empties the file.
    std::ofstream(dir / "quiet.log") << "a line of an earlier run\n";
    const Written quiet = writeThrough(dir / "quiet.log", false);
    EXPECT_FALSE(has(quiet.file, "earlier run")) << "each run starts the file afresh";
    EXPECT_TRUE(has(quiet.file, "E Probe: area ratio 0.97")) << quiet.file;
    EXPECT_TRUE(has(quiet.file, "TBB Warning")) << quiet.file;
    // The Android line and the runtime's line; the tool's warning went to console() and does not
    // count.
    EXPECT_EQ(quiet.lines, 2);
    // Compared in full, which proves that neither engine line leaked and that standard error was
    // restored when the log ended.
    EXPECT_EQ(quiet.console, "tool: warning\nafter the log\n");

    const Written verbose = writeThrough(dir / "verbose.log", true);
    EXPECT_TRUE(has(verbose.file, "E Probe: area ratio 0.97")) << verbose.file;
    // Verbose leaves standard error alone, so the runtime's line is on the console only, while the
    // Android line is in both places.
    EXPECT_FALSE(has(verbose.file, "TBB Warning"));
    EXPECT_TRUE(has(verbose.console, "area ratio 0.97")) << verbose.console;
    EXPECT_TRUE(has(verbose.console, "TBB Warning"));
    EXPECT_TRUE(has(verbose.console, "tool: warning\n"));

    // Opening a file does not create its folder, so emptying the file fails and the constructor
    // throws.
    EXPECT_THROW(pano_tools::EngineLog(dir / "missing/engine.log", false), std::runtime_error);
}

}  // namespace
