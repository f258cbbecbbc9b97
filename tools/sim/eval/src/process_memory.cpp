/*
 * Reads the resident memory of this process and its peak from Linux's /proc, and restarts the peak
 * so that a later reading covers one run.
 */
#include "eval/process_memory.h"

#include <fstream>
#include <string>

namespace sim::eval {
namespace {

// Gives 0 when the file or the key is missing; 2048 kB reads as 2.
double statusMegabytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0;
}

}  // namespace

bool resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear.flush());
}

double residentMegabytes() {
    return statusMegabytes("VmRSS");
}
double peakResidentMegabytes() {
    return statusMegabytes("VmHWM");
}

}  // namespace sim::eval
