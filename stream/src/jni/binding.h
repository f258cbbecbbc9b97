// What the JNI binding keeps for the process: the Java VM, the one engine, the three models, the Java
// callback objects and the record pool; the lock every engine use takes; and which thread is inside a
// native or a callback, so that calls back into the engine from a callback that could never complete are
// refused instead of deadlocking.
#pragma once

#include <jni.h>

#include <mutex>

#include "api/frame_pool.h"

namespace streampano::jni {

// g_VM, bound inside the library: another library's g_VM cannot take its place. Written by JNI_OnLoad, and by
// init only once no engine is left whose stitch thread could read it.
extern JavaVM* vm;

struct Binding {
    void* engine = nullptr;
    void* unit_detector = nullptr;
    void* xfeature = nullptr;
    void* lightglue = nullptr;
    // Global references. Replaced or deleted only with the engine released, so the stitch thread never
    // sees them change.
    jobject result_callback = nullptr;
    jobject error_callback = nullptr;
    jobject reset_callback = nullptr;
    stitchsdk::FramePool pool;
};

// The binding's state; touch it only inside an EngineLock (the stitch thread's forwarders read the callback
// references while the engine that calls them lives).
Binding& binding();

// Holds the engine lock (recursive: a callback on the calling thread may call back in) and marks the thread
// as inside a native for the holder's lifetime.
class EngineLock {
public:
    EngineLock();
    ~EngineLock();
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> lock_;
    bool was_inside_;
};

// Marks the thread as running a Java callback for the holder's lifetime; a thread not inside a native of
// this library is the stitch thread.
class CallbackScope {
public:
    CallbackScope();
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    bool was_in_callback_;
    bool was_on_stitch_thread_;
};

// True inside any callback; inside a callback on the stitch thread.
bool inCallback();
bool inStitchThreadCallback();

}  // namespace streampano::jni
