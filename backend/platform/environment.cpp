/*
 * Copies a variable's value out of the process environment after turning away names that cannot
 * exist.
 */
#include "backend/platform/environment.hpp"

#include <cstdlib>

namespace orvane_lib::platform {

std::optional<std::string> environment_value(std::string_view name) {
    // The explicit length 2 keeps the NUL in the searched set.
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) return std::nullopt;
    const std::string terminated(name);
    const char* value = std::getenv(terminated.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace orvane_lib::platform
