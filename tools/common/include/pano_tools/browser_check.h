// A report page as a real browser shows it: headless Chromium opens a copy of the page with the checker
// script (browser/report_check.js) placed first in its head, and hands its findings back through the DOM.
// For the tests of the reports the tools write.
#pragma once

#include <string>
#include <vector>

namespace pano_tools {

struct PageCheck {
    struct Picture {
        std::string src;
        int width = 0;  // as loaded; 0 when it did not load
        int height = 0;
    };
    struct Overlay {
        std::string picture;  // the SVG picture it is drawn over
        std::string points;
        bool outside = false;    // a corner lies beyond the picture
        double aspect = 0;       // the picture's displayed width-to-height ratio over its own; 0 when not loaded
        bool misshapen = false;  // the aspect differs from 1 by more than 1 % and a pixel's rounding
    };
    std::vector<std::string> errors;  // script errors
    std::vector<Picture> images;      // every <img> and SVG <image>
    std::vector<Overlay> overlays;    // every polygon drawn over an SVG picture, but those carried from another

    // What is wrong, one line each: a script error, a picture that did not load, an overlay outside its
    // picture or over a picture shown at another aspect ratio.
    std::vector<std::string> faults() const;
};

// Opens `page` (an HTML file; its pictures are found beside it) in the headless browser `browser` with the
// checker script `checker`, and returns the findings. Throws std::runtime_error, with what the browser printed,
// when the browser fails or hands back no findings.
PageCheck checkPage(const std::string& browser, const std::string& page, const std::string& checker);

}  // namespace pano_tools
