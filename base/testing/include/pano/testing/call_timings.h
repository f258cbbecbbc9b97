// Timing of calls in the benchmarks' own timing tools: each call as wall-clock milliseconds and as the CPU
// milliseconds of the whole process (worker threads included), which other work on a shared machine
// disturbs much less.
#pragma once

#include <time.h>

#include <chrono>
#include <utility>
#include <vector>

namespace pano::testing {

inline double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct CallTime {
    double wall = 0;
    double cpu = 0;
};

template <typename Call>
CallTime timeCall(Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuMs();
    std::forward<Call>(call)();
    CallTime t;
    t.cpu = processCpuMs() - cpuStart;
    t.wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return t;
}

// The times of many calls, in call order.
struct CallTimings {
    std::vector<double> wall, cpu;

    void add(const CallTime& t) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    template <typename Call>
    void time(Call&& call) {
        add(timeCall(std::forward<Call>(call)));
    }
};

}  // namespace pano::testing
