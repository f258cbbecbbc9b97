// Interface records for reuse between frames: at most kMaxPooled free records of each kind wait in the
// pool; every operation is safe from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "frame_data.h"

namespace stitchsdk {

class FramePool {
public:
    static constexpr size_t kMaxPooled = 10;

    FramePool();
    // Frees every pooled record with its buffers.
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // A free record, initialised, or a new zeroed one; null only when allocation fails.
    FrameDataInput* getInput();
    FrameDataOutput* getOutput();
    // Frees the record's buffer and keeps it for reuse, or frees it too when kMaxPooled records already
    // wait. A null record is ignored.
    void release(FrameDataInput* input);
    void release(FrameDataOutput* output);

    // How many free records of each kind wait.
    size_t pooledInputs() const;
    size_t pooledOutputs() const;

private:
    mutable std::mutex mutex_;
    std::vector<FrameDataInput*> inputs_;
    std::vector<FrameDataOutput*> outputs_;
};

}  // namespace stitchsdk
