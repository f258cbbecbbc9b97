// Runs a command as a child process and collects what it prints.
#pragma once

#include <string>
#include <vector>

namespace sim::eval {

struct ChildResult {
    bool timedOut = false;
    int exitCode = -1;   // -1 unless the child exited normally
    int signal = 0;      // the signal that ended the child, 0 if none
    std::string output;  // its standard output
};

// Runs argv[0] with the arguments (no shell); standard error is shared with this process. A
// child still running after `timeoutSeconds` is killed.
ChildResult runChild(const std::vector<std::string>& argv, double timeoutSeconds);

}  // namespace sim::eval
