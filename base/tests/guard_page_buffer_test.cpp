// The guarded buffer holds every byte it promises, and one byte beyond its end (or before its
// start, with Guard::Before) faults.
#include <gtest/gtest.h>

#include "pano/testing/guard_page_buffer.h"

namespace {

using pano::testing::GuardPageBuffer;

// Checks size, fill pattern and copy for buffers on both sides of 4096 bytes, with the guard at
// either end. The death tests then touch one byte outside a buffer; EXPECT_DEATH does so in a
// child process, so the fault does not end the test run.
TEST(GuardPageBufferTest, EveryByteIsUsableAndThePatternRepeats) {
    for (const size_t size : {size_t{1}, size_t{4095}, size_t{4096}, size_t{10000}}) {
        for (const auto guard : {GuardPageBuffer::Guard::After, GuardPageBuffer::Guard::Before}) {
            GuardPageBuffer buffer(size, {1, 2, 3}, guard);
            ASSERT_EQ(buffer.size(), size);
            // The pattern counts from byte 0: for size 4096 the last index, 4095, is a multiple of
            // 3, so the byte is 1.
            EXPECT_EQ(buffer.data()[size - 1], (size - 1) % 3 + 1);
            for (size_t i = 0; i < size; ++i) buffer.data()[i] = static_cast<uint8_t>(i);
            const std::vector<uint8_t> copy = buffer.bytes();
            ASSERT_EQ(copy.size(), size);
            EXPECT_EQ(copy[size - 1], static_cast<uint8_t>(size - 1));
        }
    }
}

TEST(GuardPageBufferDeathTest, OneBytePastTheEndFaults) {
    GuardPageBuffer buffer(1000);
    // volatile keeps the compiler from dropping an access whose result is unused.
    volatile uint8_t* end = buffer.data() + buffer.size();
    EXPECT_DEATH(*end = 1, "");
}

TEST(GuardPageBufferDeathTest, OneByteBeforeTheStartFaultsWithTheGuardBefore) {
    GuardPageBuffer buffer(1000, GuardPageBuffer::Guard::Before);
    volatile uint8_t* before = buffer.data() - 1;
    EXPECT_DEATH((void)*before, "");
}

}  // namespace
