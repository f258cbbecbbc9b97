/*
 * Lends out interface records and takes them back through two stacks, one per record kind, behind
 * one shared mutex. A record comes from the back of its stack or is newly allocated, and on
 * release it loses its heap buffer before it waits again. Because waiting records own no buffer,
 * zeroing them on the next loan leaks nothing.
 */
#include "api/frame_pool.h"

#include <cstdlib>

namespace stitchsdk {
namespace {

template <typename Record, typename Init>
Record* take(std::vector<Record*>& pooled, Init init) {
    // calloc already gives the zeroed state that init would, so a new record skips init and a
    // failed allocation goes straight back as null.
    if (pooled.empty()) return static_cast<Record*>(std::calloc(1, sizeof(Record)));
    Record* record = pooled.back();
    pooled.pop_back();
    return init(record);
}

template <typename Record>
void keepOrFree(std::vector<Record*>& pooled, Record* record) {
    // With ten records waiting, the eleventh is freed, so push_back stays within the reserved
    // capacity and cannot throw.
    if (pooled.size() >= FramePool::kMaxPooled) {
        std::free(record);
        return;
    }
    pooled.push_back(record);
}

}  // namespace

// Room for every record the pool keeps: keeping one never allocates.
FramePool::FramePool() {
    inputs_.reserve(kMaxPooled);
    outputs_.reserve(kMaxPooled);
}

FramePool::~FramePool() {
    // No lock is taken here, so calls from other threads must have ended before destruction.
    for (FrameDataInput* input : inputs_) {
        FrameInput_Free(input);
        std::free(input);
    }
    for (FrameDataOutput* output : outputs_) {
        FrameOutput_Free(output);
        std::free(output);
    }
}

FrameDataInput* FramePool::getInput() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return take(inputs_, FrameInput_Init);
}

FrameDataOutput* FramePool::getOutput() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return take(outputs_, FrameOutput_Init);
}

void FramePool::release(FrameDataInput* input) {
    if (input == nullptr) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    FrameInput_Free(input);
    keepOrFree(inputs_, input);
}

void FramePool::release(FrameDataOutput* output) {
    if (output == nullptr) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    FrameOutput_Free(output);
    keepOrFree(outputs_, output);
}

size_t FramePool::pooledInputs() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return inputs_.size();
}

size_t FramePool::pooledOutputs() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return outputs_.size();
}

}  // namespace stitchsdk
