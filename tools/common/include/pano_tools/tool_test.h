// For the tests of the tools: a tool run as a pipe sees it, and its report opened in the browser the build
// found (Chromium; `./run test` installs it) with the project's checker script.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "pano/testing/text_file.h"
#include "pano_tools/browser_check.h"

#ifndef PANO_CHROMIUM
#error "PANO_CHROMIUM must be defined by the build (pano_browser_check)"
#endif

namespace pano_tools {

// What a tool printed and its exit status (-1 when it did not exit normally).
struct ToolRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the shell command `command` with standard output and standard error into `capture`.out and
// `capture`.err (files, so that no terminal is involved).
inline ToolRun runTool(const std::string& command, const std::string& capture) {
    const int status = std::system((command + " > '" + capture + ".out' 2> '" + capture + ".err'").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, pano::testing::readTextFile(capture + ".out"),
            pano::testing::readTextFile(capture + ".err")};
}

inline bool browserFound() {
    return !std::string(PANO_CHROMIUM).empty();
}

// Opens `page` in the browser and fails the test for every fault it shows (a script error, a picture that did
// not load, an outline off its picture), and unless it holds at least `images` pictures and `overlays` outlines.
inline void expectSoundReport(const std::string& page, size_t images, size_t overlays) {
    SCOPED_TRACE(page);
    const PageCheck check = checkPage(PANO_CHROMIUM, page, PANO_REPORT_CHECK_JS);
    for (const std::string& fault : check.faults()) ADD_FAILURE() << fault;
    EXPECT_GE(check.images.size(), images);
    EXPECT_GE(check.overlays.size(), overlays);
}

}  // namespace pano_tools

// Skips the test, with the reason, where the build found no browser.
#define PANO_SKIP_WITHOUT_BROWSER()                                                                          \
    if (!pano_tools::browserFound())                                                                         \
    GTEST_SKIP() << "chromium not found when the build was configured: ./run test installs it (Debian package " \
                    "chromium)"
