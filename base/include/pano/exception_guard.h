// The one way a JNI native runs its body: no C++ exception ever crosses into the Java VM.
//
// An exception leaving a native is undefined behaviour for the VM (on Android it aborts the
// application). guardNative runs the body, catches std::exception and everything else, logs the
// failure through the Android log with the native's name and the exception's text, and returns the
// native's documented error value instead. Background threads use the same guard around their body.
#pragma once

#include <android/log.h>

#include <exception>
#include <type_traits>
#include <utility>

namespace pano {

inline void logNativeFailure(const char* tag, const char* native, const char* what) noexcept {
    __android_log_print(ANDROID_LOG_ERROR, tag, "%s failed: %s", native, what != nullptr ? what : "");
}

// Runs `body()` and returns its result, or `failure` when it throws. With a void body, returns
// nothing either way.
template <typename Body, typename Failure = std::invoke_result_t<Body>>
auto guardNative(const char* tag, const char* native, Failure failure, Body&& body) noexcept
    -> std::invoke_result_t<Body> {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& e) {
        logNativeFailure(tag, native, e.what());
    } catch (...) {
        logNativeFailure(tag, native, "unknown exception");
    }
    return failure;
}

template <typename Body>
void guardNative(const char* tag, const char* native, Body&& body) noexcept {
    static_assert(std::is_void_v<std::invoke_result_t<Body>>, "a native with a result names its error value");
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& e) {
        logNativeFailure(tag, native, e.what());
    } catch (...) {
        logNativeFailure(tag, native, "unknown exception");
    }
}

}  // namespace pano
