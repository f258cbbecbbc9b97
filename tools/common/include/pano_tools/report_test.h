// For the tests of the tools' reports: a page opened in the browser the build found (Chromium; `./run test`
// installs it), checked with the project's checker script.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pano_tools/browser_check.h"

#ifndef PANO_CHROMIUM
#error "PANO_CHROMIUM must be defined by the build (pano_browser_check)"
#endif

namespace pano_tools {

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
