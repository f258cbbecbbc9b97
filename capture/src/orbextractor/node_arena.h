#pragma once

#include <cstddef>
#include <memory>
#include <memory_resource>

namespace Retail {

// Memory for the quadtree's node list. Nodes are carved from one block front to back, so their
// addresses follow their creation order and sorting nodes by address gives the same order on every
// call, whatever state the heap is in. The block is kept between calls, so a call that fits in it
// allocates no list node from the heap.
class NodeArena {
public:
    explicit NodeArena(std::size_t bytes);

    // Runs fn(resource) over the block. When fn outgrew the block (the overflow came from the heap,
    // whose addresses follow no order), the block is doubled and fn runs again, so the result always
    // comes from a run that fitted.
    template <typename Fn>
    auto run(Fn&& fn) {
        for (;;) {
            Overflow upstream;
            std::pmr::monotonic_buffer_resource resource(mBlock.get(), mBytes, &upstream);
            auto result = fn(resource);
            if (!upstream.used) return result;
            grow();
        }
    }

private:
    // Upstream of the block: serves overflow from the heap and remembers that it had to.
    class Overflow : public std::pmr::memory_resource {
    public:
        bool used = false;

    private:
        void* do_allocate(std::size_t bytes, std::size_t alignment) override;
        void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
        bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override;
    };

    void grow();

    std::unique_ptr<std::byte[]> mBlock;
    std::size_t mBytes;
};

}  // namespace Retail
