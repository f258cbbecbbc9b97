// Resident memory of this process, from /proc/self/status (Linux).
#pragma once

namespace sim::eval {

// Starts a new peak: the high-water mark is set back to the current resident size.
// Returns false when the kernel does not allow it.
bool resetPeakMemory();

double residentMegabytes();      // VmRSS
double peakResidentMegabytes();  // VmHWM

}  // namespace sim::eval
