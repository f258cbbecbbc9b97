// Where a tool keeps its engines' log: the libraries' Android log lines (through the platform layer's log
// file) and whatever the runtimes beneath them print on standard error (TBB's and OpenCV's warnings), all in
// one file beside the tool's results, so that the console holds only what the tool itself says.
#pragma once

#include <cstdio>
#include <string>

#include "platform/log_file.h"

namespace pano_tools {

class EngineLog {
public:
    // Starts `path` afresh. Unless `verbose`, standard error (the file descriptor) goes to the file too while
    // the log lives; with `verbose` nothing leaves the console and the Android log lines show there as well.
    // Throws std::runtime_error when the file cannot be written. One at a time.
    EngineLog(const std::string& path, bool verbose);
    ~EngineLog();
    EngineLog(const EngineLog&) = delete;
    EngineLog& operator=(const EngineLog&) = delete;

    // The console's standard error, for the tool's own warnings.
    std::FILE* console() const { return console_; }
    // Lines in the file so far.
    long lines() const;

private:
    std::string path_;
    platform::LogFile androidLog_;
    int savedStderr_ = -1;
    std::FILE* console_ = stderr;
};

}  // namespace pano_tools
