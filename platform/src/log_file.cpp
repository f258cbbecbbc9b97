/*
 * Sends liblog's messages to a file for as long as a LogFile lives. The constructor opens the
 * file, publishes it in the globals and then installs fileLogger, which writes and counts lines
 * under gFileMutex. The destructor goes the other way round, restoring the standard error logger
 * before it closes the file.
 */
#include "platform/log_file.h"

#include <android/log.h>

#include <cassert>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace platform {
namespace {

std::mutex gFileMutex;
std::FILE* gFile = nullptr;
bool gEcho = false;
long gLines = 0;

char priorityLetter(int priority) {
    // The priority is the index: 5 (ANDROID_LOG_WARN) gives 'W', while -1 or 8 falls outside the
    // table and gives '?'.
    static const char kLetters[] = "??VDIWEF";
    return priority >= 0 && priority < 8 ? kLetters[priority] : '?';
}

void fileLogger(const __android_logger_data* data, const char* message) {
    bool echo = false;
    {
        std::lock_guard<std::mutex> lock(gFileMutex);
        if (gFile != nullptr) {
            const auto now = std::chrono::system_clock::now();
            const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
            // The remainder keeps the part below a second: 5042 ms gives 42, printed as 042.
            const auto millis =
                std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
            std::tm local{};
            localtime_r(&seconds, &local);
            char clock[16];
            std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
            std::fprintf(gFile, "%s.%03d %c %s: %s\n", clock, static_cast<int>(millis), priorityLetter(data->priority),
                         data->tag ? data->tag : "", message ? message : "");
            // Flushing per message keeps the lines already logged if the process dies.
            std::fflush(gFile);
            ++gLines;
        }
        echo = gEcho;
    }
    // The flag was copied under the lock, so the slower echo runs without holding up other
    // threads.
    if (echo) __android_log_stderr_logger(data, message);
}

}  // namespace

// The logger is swapped outside gFileMutex, as LogCapture does: liblog may hold its own lock while it
// calls fileLogger, which takes gFileMutex.
LogFile::LogFile(const std::string& path, bool echo) {
    std::FILE* file = std::fopen(path.c_str(), "a");
    // Throwing here leaves the globals and the current logger untouched.
    if (file == nullptr) throw std::runtime_error("cannot open the log file " + path);
    {
        std::lock_guard<std::mutex> lock(gFileMutex);
        assert(gFile == nullptr && "one LogFile at a time");
        gFile = file;
        gEcho = echo;
        gLines = 0;
    }
    __android_log_set_logger(fileLogger);
}

LogFile::~LogFile() {
    __android_log_set_logger(__android_log_stderr_logger);
    std::lock_guard<std::mutex> lock(gFileMutex);
    // A message that entered fileLogger before the swap either finished its line before this lock
    // was taken or finds gFile null afterwards and writes none.
    std::fclose(gFile);
    gFile = nullptr;
}

long LogFile::lines() const {
    std::lock_guard<std::mutex> lock(gFileMutex);
    return gLines;
}

}  // namespace platform
