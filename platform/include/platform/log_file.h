#pragma once

#include <string>

namespace platform {

// Sends every message written through the Android log to a file while it lives, instead of standard
// error where the host's liblog writes them: one line per message, "HH:MM:SS.mmm P tag: message" (P the
// priority's letter, V D I W E F). With `echo` the messages reach standard error as well. The tools use
// it to keep the libraries' log lines off their console; the libraries log as they always do. One at a
// time, and not while a LogCapture lives.
class LogFile {
public:
    // Appends to `path`, creating the file when missing. Throws std::runtime_error when it cannot be opened.
    LogFile(const std::string& path, bool echo);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Messages written to the file so far.
    long lines() const;
};

}  // namespace platform
