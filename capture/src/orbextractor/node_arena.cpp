/*
 * Allocates the arena's block and serves what does not fit from the heap, setting the flag that
 * makes run repeat with a larger block.
 */
#include "orbextractor/node_arena.h"

namespace Retail {

NodeArena::NodeArena(std::size_t bytes) : mBlock(std::make_unique<std::byte[]>(bytes)), mBytes(bytes) {}

void NodeArena::grow() {
    mBytes *= 2;
    // Nothing is copied over, since run starts fn again from scratch.
    mBlock = std::make_unique<std::byte[]>(mBytes);
}

void* NodeArena::Overflow::do_allocate(std::size_t bytes, std::size_t alignment) {
    used = true;
    return std::pmr::new_delete_resource()->allocate(bytes, alignment);
}

void NodeArena::Overflow::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
    std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
}

bool NodeArena::Overflow::do_is_equal(const std::pmr::memory_resource& other) const noexcept {
    return this == &other;
}

}  // namespace Retail
