#pragma once

#include <memory>
#include <string>

#include <spdlog/common.h>
#include <spdlog/logger.h>

#include "stitcher/stitch_config.h"

namespace Retail {

// The Android log tag of what happens outside a task, when no task log exists (init, the binding).
inline constexpr const char* kAndroidLogTag = "ImageStitcher";

// The engine's process-wide logger. Every Logger::init replaces it; get hands out a shared copy,
// so a line being written while a new task replaces the logger still reaches the old sinks.
class Logger {
public:
    // Builds the sinks the configuration asks for (console and/or the truncated file
    // taskDir + logFileName) and installs a new logger over them. Throws when a sink cannot be
    // created, for example when the log file cannot be opened.
    static void init(const std::string& taskDir, const StitchConfig* config);
    // The current logger; null before the first successful init.
    static std::shared_ptr<spdlog::logger> get();
    static spdlog::sink_ptr createConsole(spdlog::level::level_enum level);
    static spdlog::sink_ptr createFile(const std::string& path, spdlog::level::level_enum level);
};

}  // namespace Retail
