// Broken invariants inside an engine: a call that reaches code whose preconditions do not hold.
//
// PANO_ASSERT stays active in Release builds, because going on past a broken precondition would
// write outside an image store or draw a corrupt panorama. It throws instead of aborting: the
// libraries are loaded into an application, and one wrong call must not end the application's
// process. Every JNI entry point runs under pano::guardNative (exception_guard.h), which logs the
// condition and answers with the native's documented error value.
#pragma once

#include <stdexcept>
#include <string>

namespace pano {

// Carries "Assertion failed: <condition> (<file>:<line>)".
class InvariantError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] inline void invariantFailed(const char* condition, const char* file, int line) {
    throw InvariantError(std::string("Assertion failed: ") + condition + " (" + file + ":" + std::to_string(line) +
                         ")");
}

}  // namespace pano

#define PANO_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : ::pano::invariantFailed(#condition, __FILE__, __LINE__))
