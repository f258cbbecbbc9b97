/*
 * Checks that NodeArena hands out rising addresses and repeats the work in a larger block when the
 * first is too small. The work builds its list anew in each call, so it can be repeated.
 */
#include <functional>
#include <list>
#include <memory_resource>
#include <vector>

#include <gtest/gtest.h>

#include "orbextractor/node_arena.h"

namespace Retail {
namespace {

// Allocates 100 list nodes and tells whether their addresses rise in creation order.
bool addressesFollowCreation(std::pmr::memory_resource& memory, int& runs) {
    ++runs;
    std::pmr::list<int> nodes(&memory);
    std::vector<const int*> addresses;
    for (int k = 0; k < 100; ++k) addresses.push_back(&nodes.emplace_back(k));
    for (size_t k = 1; k < addresses.size(); ++k)
        if (!std::less<const int*>()(addresses[k - 1], addresses[k])) return false;
    return true;
}

TEST(NodeArena, RerunsInALargerBlockUntilTheWorkFits) {
    // 256 bytes cannot hold 100 list nodes, so the first attempt must fail and runs must pass 1.
    NodeArena arena(256);
    int runs = 0;
    EXPECT_TRUE(arena.run([&](std::pmr::memory_resource& m) { return addressesFollowCreation(m, runs); }));
    EXPECT_GT(runs, 1);

    runs = 0;
    EXPECT_TRUE(arena.run([&](std::pmr::memory_resource& m) { return addressesFollowCreation(m, runs); }));
    EXPECT_EQ(runs, 1) << "the grown block is kept";
}

}  // namespace
}  // namespace Retail
