/*
 * Fills environment values into path templates with a single left-to-right pass, without
 * rescanning the inserted value.
 */
#include "backend/adapters/env_placeholder.hpp"

#include "backend/platform/environment.hpp"

namespace orvane_lib::adapters {

std::optional<std::string> expand_env_placeholder(std::string_view path_template) {
    auto open = path_template.find('{');
    if (open == std::string_view::npos) return std::string(path_template);
    auto close = path_template.find('}', open + 1);
    if (close == std::string_view::npos) return std::string(path_template);
    // For "{HOME}/x" the braces are at 0 and 5, so the name is the 4 characters from 1.
    const auto value = platform::environment_value(path_template.substr(open + 1, close - open - 1));
    if (!value) return std::nullopt;
    std::string out(path_template.substr(0, open));
    out += *value;
    out += path_template.substr(close + 1);
    return out;
}

}  // namespace orvane_lib::adapters
