// The objects the function interface has handed out and not yet released, so that a null, foreign or
// released handle is answered with an error instead of being dereferenced. A handle released and then
// reused by a new object of the same kind at the same address is that new object.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_set>

namespace stitchsdk {

template <typename T>
class LiveHandles {
public:
    // Registers `object` and returns its handle.
    void* add(std::unique_ptr<T> object) {
        const std::lock_guard<std::mutex> lock(mutex_);
        T* raw = object.release();
        live_.insert(raw);
        return raw;
    }
    // The object of a live handle, or null.
    T* find(void* handle) const {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = live_.find(static_cast<T*>(handle));
        return it != live_.end() ? *it : nullptr;
    }
    // Unregisters a live handle and hands its object over; null for any other handle.
    std::unique_ptr<T> take(void* handle) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = live_.find(static_cast<T*>(handle));
        if (it == live_.end()) return nullptr;
        std::unique_ptr<T> object(*it);
        live_.erase(it);
        return object;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_set<T*> live_;
};

}  // namespace stitchsdk
