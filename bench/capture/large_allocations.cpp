/*
 * Interposes the process's C allocation functions: the size each one is asked for goes through a
 * shared filter, then the request is forwarded to glibc's own allocator, which supplies the
 * memory. Two atomics, the switch and the tally, are the only state, so threads may allocate while
 * counting runs. Switching on clears the tally and switching off keeps it, so callers switch on,
 * run the work, switch off and read.
 */
#include "large_allocations.h"

#include <cerrno>
#include <cstddef>

#include <atomic>

// glibc's own allocator entry points, which the interposed functions forward to.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> gCounting(false);
std::atomic<long> gLarge(0);

void note(size_t size) {
    // The bound is inclusive: a request of 65536 bytes counts, one of 65535 does not.
    if (size >= bench::kLargeAllocation && gCounting.load(std::memory_order_relaxed)) ++gLarge;
}

}  // namespace

namespace bench {

void countLargeAllocations(bool on) {
    if (on) gLarge = 0;
    gCounting = on;
}

long largeAllocations() {
    return gLarge;
}

}  // namespace bench

// Default visibility: every library of the process (OpenCV, libstdc++) must bind to these.
#define PANO_EXPORT __attribute__((visibility("default")))

extern "C" {

PANO_EXPORT void* malloc(size_t size) {
    note(size);
    return __libc_malloc(size);
}

PANO_EXPORT void* calloc(size_t count, size_t size) {
    note(count * size);
    return __libc_calloc(count, size);
}

PANO_EXPORT void* realloc(void* pointer, size_t size) {
    note(size);
    return __libc_realloc(pointer, size);
}

PANO_EXPORT void* memalign(size_t alignment, size_t size) {
    note(size);
    return __libc_memalign(alignment, size);
}

PANO_EXPORT void* aligned_alloc(size_t alignment, size_t size) {
    note(size);
    return __libc_memalign(alignment, size);
}

PANO_EXPORT int posix_memalign(void** pointer, size_t alignment, size_t size) {
    note(size);
    void* p = __libc_memalign(alignment, size);
    // On failure the caller's pointer is left untouched.
    if (!p) return ENOMEM;
    *pointer = p;
    return 0;
}

}  // extern "C"
