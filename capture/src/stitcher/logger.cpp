/*
 * Builds a spdlog logger from the configuration and publishes it through one mutex-guarded shared
 * pointer, which callers copy and then log through without holding that mutex.
 */
#include "stitcher/logger.h"

#include <mutex>
#include <vector>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "pano/never_destroyed.h"

namespace Retail {

namespace {

// Sensor readings may be logged from another thread while a task start replaces the logger. Never
// destroyed: whatever logs while the process ends still finds its logger.
struct Current {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> logger;
};
pano::NeverDestroyed<Current> gCurrent;

}  // namespace

void Logger::init(const std::string& taskDir, const StitchConfig* config) {
    const auto level = static_cast<spdlog::level::level_enum>(config->logLevel);
    std::vector<spdlog::sink_ptr> sinks;
    // Without a file name the console is used even if logToConsole is false, so the logger is
    // never left without a sink.
    if (config->logFileName.empty()) {
        sinks.push_back(createConsole(level));
    } else {
        if (config->logToConsole) sinks.push_back(createConsole(level));
        // No separator is added between the two parts, so one of them must bring it.
        sinks.push_back(createFile(taskDir + config->logFileName, level));
    }
    auto logger = std::make_shared<spdlog::logger>(config->loggerName, sinks.begin(), sinks.end());
    logger->set_pattern("[%l@%H:%M:%S.%e] %v");
    logger->set_level(level);
    // Locked only once the logger is complete: a sink that throws leaves the previous logger in
    // place.
    std::lock_guard<std::mutex> lock(gCurrent->mutex);
    gCurrent->logger = std::move(logger);
}

std::shared_ptr<spdlog::logger> Logger::get() {
    std::lock_guard<std::mutex> lock(gCurrent->mutex);
    return gCurrent->logger;
}

spdlog::sink_ptr Logger::createConsole(spdlog::level::level_enum level) {
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    sink->set_level(level);
    return sink;
}

spdlog::sink_ptr Logger::createFile(const std::string& path, spdlog::level::level_enum level) {
    // The _mt sink does its own locking, which concurrent callers rely on.
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
    sink->set_level(level);
    return sink;
}

}  // namespace Retail
