// Text for the HTML pages the tools write.
#pragma once

#include <string>

namespace pano_tools {

// `text` with &, <, > and " written as entities: safe inside elements and quoted attributes.
inline std::string escapeHtml(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace pano_tools
