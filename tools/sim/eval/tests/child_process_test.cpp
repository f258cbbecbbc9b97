// A run's child process: its output and its log lines come back apart, a hung child is killed, and the
// caller hears from the wait while it runs.
#include "eval/child_process.h"

#include <gtest/gtest.h>

namespace {

using sim::eval::runChild;

TEST(ChildProcess, KeepsOutputAndLogApartAndKillsAHungChild) {
    int waits = 0;
    const auto finished = runChild({"/bin/sh", "-c", "echo RESULT 1; echo log line >&2; sleep 1.5; exit 3"}, 30,
                                   [&waits] { ++waits; });
    EXPECT_FALSE(finished.timedOut);
    EXPECT_EQ(finished.exitCode, 3);
    EXPECT_EQ(finished.output, "RESULT 1\n");
    EXPECT_EQ(finished.errors, "log line\n");
    EXPECT_GE(waits, 2) << "told while the child sleeps";

    const auto hung = runChild({"/bin/sh", "-c", "echo started; exec sleep 30"}, 0.5);
    EXPECT_TRUE(hung.timedOut);
    EXPECT_EQ(hung.signal, 9);
    EXPECT_EQ(hung.output, "started\n");
}

}  // namespace
