// The record pool: at most ten free records of each kind kept, records handed out again zeroed, and the
// pool used from four threads at once. Run under ThreadSanitizer (label `threads`).
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/frame_pool.h"

namespace {

using stitchsdk::FramePool;

TEST(FramePoolTest, KeepsTenRecordsOfEachKindAndHandsThemOutAgainZeroed) {
    FramePool pool;
    std::vector<FrameDataInput*> inputs;
    std::vector<FrameDataOutput*> outputs;
    for (int i = 0; i < 11; ++i) {
        inputs.push_back(pool.getInput());
        outputs.push_back(pool.getOutput());
        ASSERT_NE(inputs.back(), nullptr);
        ASSERT_NE(outputs.back(), nullptr);
        inputs.back()->frameBuffer = static_cast<uint8_t*>(std::malloc(64));
        inputs.back()->frameWidth = 8;
        outputs.back()->boxData = static_cast<float*>(std::malloc(16));
        outputs.back()->numBoxes = 1;
        outputs.back()->localPath[0] = 'x';
    }
    for (int i = 0; i < 11; ++i) {
        pool.release(inputs[size_t(i)]);
        pool.release(outputs[size_t(i)]);
    }
    EXPECT_EQ(pool.pooledInputs(), 10u);
    EXPECT_EQ(pool.pooledOutputs(), 10u);
    pool.release(static_cast<FrameDataInput*>(nullptr));
    pool.release(static_cast<FrameDataOutput*>(nullptr));

    // The last record kept is the first handed out, zeroed, its buffer freed (ASan checks the leak).
    FrameDataInput* input = pool.getInput();
    FrameDataOutput* output = pool.getOutput();
    EXPECT_EQ(input, inputs[9]);
    EXPECT_EQ(output, outputs[9]);
    EXPECT_EQ(input->frameBuffer, nullptr);
    EXPECT_EQ(input->frameWidth, 0);
    EXPECT_EQ(output->boxData, nullptr);
    EXPECT_EQ(output->numBoxes, 0);
    EXPECT_EQ(output->localPath[0], '\0');
    EXPECT_EQ(pool.pooledInputs(), 9u);
    pool.release(input);
    pool.release(output);
}

TEST(FramePoolTest, FourThreadsGetAndReleaseAtOnce) {
    FramePool pool;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool, t] {
            for (int i = 0; i < 10000; ++i) {
                FrameDataInput* input = pool.getInput();
                FrameDataOutput* output = pool.getOutput();
                ASSERT_NE(input, nullptr);
                ASSERT_NE(output, nullptr);
                input->frameWidth = t;
                output->numBoxes = i;
                pool.release(input);
                pool.release(output);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_LE(pool.pooledInputs(), FramePool::kMaxPooled);
    EXPECT_LE(pool.pooledOutputs(), FramePool::kMaxPooled);
    EXPECT_GE(pool.pooledInputs(), 1u);
}

}  // namespace
