// The scope guard's clean-up runs once, on a normal exit and when the scope is left by an exception.
#include <gtest/gtest.h>

#include <stdexcept>

#include "pano/scope_exit.h"

namespace {

TEST(ScopeExitTest, RunsOnceOnReturnAndOnThrow) {
    int runs = 0;
    {
        const pano::ScopeExit guard([&]() noexcept { ++runs; });
        EXPECT_EQ(runs, 0);
    }
    EXPECT_EQ(runs, 1);
    EXPECT_THROW(
        {
            const pano::ScopeExit guard([&]() noexcept { ++runs; });
            throw std::runtime_error("left early");
        },
        std::runtime_error);
    EXPECT_EQ(runs, 2);
}

}  // namespace
