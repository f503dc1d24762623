// The process environment, read by name. A C string ends at its first NUL byte, so a name holding
// one would quietly read a shorter variable; names go through here instead of to getenv.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane_lib::platform {

// The value of the variable `name`; none when it is not set, and none for a name no variable can
// have (empty, or holding "=" or a NUL byte).
std::optional<std::string> environment_value(std::string_view name);

}  // namespace orvane_lib::platform
