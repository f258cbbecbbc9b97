// What a harness checks beyond the sanitizers: a broken promise of an interface ends the run as a crash,
// with the promise printed, so that libFuzzer keeps the input.
#pragma once

#include <sanitizer/common_interface_defs.h>

#include <cstdlib>
#include <string>

namespace pano::fuzz {

inline void expect(bool holds, const char* promise) {
    if (holds) return;
    // The sanitizer's report stream stays open when libFuzzer silences the libraries' output.
    __sanitizer_report_error_summary(("broken promise: " + std::string(promise)).c_str());
    std::abort();
}

}  // namespace pano::fuzz
