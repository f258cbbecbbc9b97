// The fsync and rename calls of the test process, recorded while a FileSyncCalls lives: what a task
// directory would hold after a power loss depends on their order.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct FileSyncCall {
    std::string call;  // "fsync" or "rename"
    std::string path;  // the synced file or folder (canonical), or the name a rename gave
    bool operator==(const FileSyncCall& other) const { return call == other.call && path == other.path; }
};

inline void PrintTo(const FileSyncCall& c, std::ostream* os) {
    *os << c.call << " " << c.path;
}

class FileSyncCalls {
public:
    FileSyncCalls();
    ~FileSyncCalls();
    FileSyncCalls(const FileSyncCalls&) = delete;
    FileSyncCalls& operator=(const FileSyncCalls&) = delete;

    std::vector<FileSyncCall> calls() const;
};
