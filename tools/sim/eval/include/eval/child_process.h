// Runs a command as a child process and collects what it prints.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sim::eval {

struct ChildResult {
    bool timedOut = false;
    int exitCode = -1;   // -1 unless the child exited normally
    int signal = 0;      // the signal that ended the child, 0 if none
    std::string output;  // its standard output
    std::string errors;  // its standard error: the engines' log lines
};

// Runs argv[0] with the arguments (no shell), collecting what it writes to standard output and
// standard error. A child still running after `timeoutSeconds` is killed. `onWait`, when given, is
// called whenever the child writes, and at least once a second while it runs (for a progress line).
ChildResult runChild(const std::vector<std::string>& argv, double timeoutSeconds,
                     const std::function<void()>& onWait = {});

}  // namespace sim::eval
