// A byte buffer that lies flush against an inaccessible page, so that reading or writing one byte
// past it (or, with Guard::Before, one byte before it) faults at once in every build.
//
// AddressSanitizer cannot see overruns inside uninstrumented libraries such as Debian's libyuv,
// whose SIMD row functions neither are instrumented nor go through intercepted calls. The MMU can:
// the buffer's last byte is the last byte of a mapped page and the next page is PROT_NONE.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace pano::testing {

class GuardPageBuffer {
public:
    enum class Guard { After, Before };

    explicit GuardPageBuffer(size_t size, Guard guard = Guard::After) : size_(size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t dataPages = (size + page - 1) / page;
        mappedBytes_ = (dataPages + 1) * page;
        void* base = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        mapping_ = static_cast<uint8_t*>(base);
        uint8_t* guardPage = guard == Guard::After ? mapping_ + dataPages * page : mapping_;
        if (mprotect(guardPage, page, PROT_NONE) != 0) {
            munmap(mapping_, mappedBytes_);
            throw std::bad_alloc();
        }
        data_ = guard == Guard::After ? guardPage - size : mapping_ + page;
    }
    // Filled with `pattern`'s bytes, repeated.
    GuardPageBuffer(size_t size, const std::vector<uint8_t>& pattern, Guard guard = Guard::After)
        : GuardPageBuffer(size, guard) {
        for (size_t i = 0; i < size && !pattern.empty(); ++i) data_[i] = pattern[i % pattern.size()];
    }
    ~GuardPageBuffer() { munmap(mapping_, mappedBytes_); }
    GuardPageBuffer(const GuardPageBuffer&) = delete;
    GuardPageBuffer& operator=(const GuardPageBuffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data_, data_ + size_); }

private:
    size_t size_;
    size_t mappedBytes_ = 0;
    uint8_t* mapping_ = nullptr;
    uint8_t* data_ = nullptr;
};

}  // namespace pano::testing
