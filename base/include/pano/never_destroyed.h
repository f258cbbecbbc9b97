// Process-wide state that outlives every static destructor.
//
// A process ends (the end of main, System.exit, Android's exit()) by running the destructors of
// static objects, in an order across translation units and libraries that no library controls,
// while application threads may still be calling in. A library's engine, its locks, its logger and
// its tables are therefore never destroyed: a destructor that reaches another static object may
// find it gone (the capture engine's teardown logged through a logger destroyed before it), and a
// call still running on another thread would use what was destroyed under it. What must be released
// before the process ends is released by JNI_OnUnload, which a JVM runs when it unloads the library.
#pragma once

#include <new>
#include <utility>

namespace pano {

// Holds a T constructed in place and never runs its destructor. Trivially destructible itself, so
// a static NeverDestroyed registers nothing to run at exit. What T owns stays reachable from it, so
// leak checkers do not report it.
template <typename T>
class NeverDestroyed {
public:
    template <typename... Args>
    explicit NeverDestroyed(Args&&... args) {
        new (mStorage) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(mStorage)); }
    const T& get() const { return *std::launder(reinterpret_cast<const T*>(mStorage)); }
    T* operator->() { return &get(); }
    const T* operator->() const { return &get(); }
    T& operator*() { return get(); }
    const T& operator*() const { return get(); }

private:
    alignas(T) unsigned char mStorage[sizeof(T)];
};

}  // namespace pano
