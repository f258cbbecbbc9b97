#pragma once

namespace Retail {

// Reports a broken precondition (stderr and the engine's log, with the condition's text) and
// aborts the process.
[[noreturn]] void assertionFailed(const char* condition, const char* file, int line);

}  // namespace Retail

// Guards programming errors of the engine's callers and of the engine itself. Unlike assert() it
// stays active in Release builds: going on past a broken precondition would write outside the image
// store or draw a corrupt panorama, and a stop with the condition in the task's log is the better
// outcome on a device.
#define RETAIL_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : ::Retail::assertionFailed(#condition, __FILE__, __LINE__))
