#include "platform/log_capture.h"

#include <android/log.h>

#include <cassert>

namespace platform {
namespace {

std::mutex gMutex;
std::vector<LogCapture::Entry> gEntries;
bool gActive = false;

void captureLogger(const __android_logger_data* data, const char* message) {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gEntries.push_back({data->priority, data->tag ? data->tag : "", message ? message : ""});
    }
    __android_log_stderr_logger(data, message);
}

}  // namespace

// The logger is swapped outside gMutex: liblog holds its own lock while it calls captureLogger, which takes
// gMutex, so taking them the other way round here could deadlock against a thread that is logging.
LogCapture::LogCapture() {
    {
        std::lock_guard<std::mutex> lock(gMutex);
        assert(!gActive && "one LogCapture at a time");
        gActive = true;
        gEntries.clear();
    }
    __android_log_set_logger(captureLogger);
}

LogCapture::~LogCapture() {
    __android_log_set_logger(__android_log_stderr_logger);
    std::lock_guard<std::mutex> lock(gMutex);
    gActive = false;
    gEntries.clear();
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
    std::lock_guard<std::mutex> lock(gMutex);
    return gEntries;
}

bool LogCapture::contains(std::string_view text, std::string_view tag) const {
    std::lock_guard<std::mutex> lock(gMutex);
    for (const Entry& e : gEntries) {
        if ((tag.empty() || e.tag == tag) && e.message.find(text) != std::string::npos) return true;
    }
    return false;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(gMutex);
    gEntries.clear();
}

}  // namespace platform
