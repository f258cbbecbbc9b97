// fsync and rename of this executable take the place of the C library's for every caller in the
// process; they note the call while a recording runs and then do the system call itself.
#include "file_sync_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <mutex>

namespace {

std::mutex gMutex;
bool gRecording = false;
std::vector<FileSyncCall> gCalls;

void note(const char* call, const std::string& path) {
    const std::lock_guard<std::mutex> lock(gMutex);
    if (gRecording) gCalls.push_back({call, path});
}

std::string pathOf(int fd) {
    char target[PATH_MAX];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace

FileSyncCalls::FileSyncCalls() {
    const std::lock_guard<std::mutex> lock(gMutex);
    gCalls.clear();
    gRecording = true;
}

FileSyncCalls::~FileSyncCalls() {
    const std::lock_guard<std::mutex> lock(gMutex);
    gRecording = false;
}

std::vector<FileSyncCall> FileSyncCalls::calls() const {
    const std::lock_guard<std::mutex> lock(gMutex);
    return gCalls;
}

extern "C" int fsync(int fd) {
    note("fsync", pathOf(fd));
    return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) noexcept {
    std::error_code ignored;
    note("rename", std::filesystem::weakly_canonical(to, ignored).string());
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}
