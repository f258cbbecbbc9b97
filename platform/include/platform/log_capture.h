#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Records every message written through the Android log while it lives (the messages still
// reach standard error), so that tests can check what a library reported. One at a time.
class LogCapture {
public:
    struct Entry {
        int priority;
        std::string tag;
        std::string message;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Entry> entries() const;
    // True when some message with this tag (any tag when empty) contains `text`.
    bool contains(std::string_view text, std::string_view tag = {}) const;
    void clear();
};

}  // namespace platform
