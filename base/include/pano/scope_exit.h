// Runs a clean-up when a scope ends, whether it returns or throws.
//
// The clean-up runs in a destructor, where an exception would end the process, so it must be
// noexcept: a step that can fail belongs before the scope guard, and the guard only commits.
#pragma once

#include <type_traits>
#include <utility>

namespace pano {

template <typename F>
class ScopeExit {
    static_assert(std::is_nothrow_invocable_v<F&>, "a scope guard's clean-up must be noexcept");

public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F f_;
};

}  // namespace pano
