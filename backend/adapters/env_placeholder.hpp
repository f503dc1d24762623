// Expansion of one "{NAME}" environment placeholder in a path template.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane_lib::adapters {

// Replaces the first "{NAME}" (braces included) with the value of NAME; absent when NAME is not
// set. A template without such a pair of braces comes back unchanged.
std::optional<std::string> expand_env_placeholder(std::string_view path_template);

}  // namespace orvane_lib::adapters
