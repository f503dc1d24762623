// Blocking work of a command whose own failure (an exception escaping it, not an error it
// reports) answers the command's prefix followed by the failure's text, instead of the
// dispatcher's generic command failure.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "backend/commands/command_call.hpp"

namespace orvane_lib::commands {

template <class Work>
auto run_with_failure_prefix(std::string_view failure_prefix, Work&& work) -> decltype(std::forward<Work>(work)()) {
    try {
        return std::forward<Work>(work)();
    } catch (const std::exception& failure) {
        return std::unexpected(std::string(failure_prefix) + failure.what());
    } catch (...) {
        return std::unexpected(std::string(failure_prefix) + "unknown failure");
    }
}

}  // namespace orvane_lib::commands
