// The code a piece of the program ends with: the host's exit (ExitEvent)
// caught, or what a main function returns.
#pragma once

#include <optional>
#include <type_traits>

#include "platform/fake_host.h"

namespace mxtest {

// f's exit code; for an f that returns an int, what it returned when it did
// not exit; nothing when an f of another type returned.
template <class F> std::optional<int> exit_code(F&& f)
{
    try {
        if constexpr (std::is_convertible_v<std::invoke_result_t<F&>, int>) {
            return f();
        } else {
            f();
            return std::nullopt;
        }
    } catch (const host::ExitEvent& e) {
        return e.code;
    }
}

}  // namespace mxtest
