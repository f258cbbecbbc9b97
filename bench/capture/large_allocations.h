// Counts the heap allocations of at least 64 KB (image-sized buffers) made while counting is on,
// by interposing the C allocation functions of the benchmark executable.
#pragma once

namespace bench {

constexpr unsigned long kLargeAllocation = 64 * 1024;

void countLargeAllocations(bool on);
long largeAllocations();

}  // namespace bench
