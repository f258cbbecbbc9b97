#include "jni/binding.h"

#include "pano/never_destroyed.h"
#include "stream_pano_jni.h"

extern "C" {
JavaVM* g_VM = nullptr;
}

namespace streampano::jni {

extern JavaVM* vm __attribute__((alias("g_VM"), visibility("hidden")));

namespace {

// Never destroyed, as the state it guards: a callback may still run on the stitch thread while the
// process ends.
pano::NeverDestroyed<std::recursive_mutex> g_engine_mutex;
thread_local bool t_inside_native = false;
thread_local bool t_in_callback = false;
thread_local bool t_on_stitch_thread = false;

}  // namespace

Binding& binding() {
    static pano::NeverDestroyed<Binding> state;
    return *state;
}

EngineLock::EngineLock() : lock_(*g_engine_mutex), was_inside_(t_inside_native) {
    t_inside_native = true;
}

EngineLock::~EngineLock() {
    t_inside_native = was_inside_;
}

CallbackScope::CallbackScope() : was_in_callback_(t_in_callback), was_on_stitch_thread_(t_on_stitch_thread) {
    t_in_callback = true;
    t_on_stitch_thread = !t_inside_native;
}

CallbackScope::~CallbackScope() {
    t_in_callback = was_in_callback_;
    t_on_stitch_thread = was_on_stitch_thread_;
}

bool inCallback() {
    return t_in_callback;
}

bool inStitchThreadCallback() {
    return t_in_callback && t_on_stitch_thread;
}

}  // namespace streampano::jni
