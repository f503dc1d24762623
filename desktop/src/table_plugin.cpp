/*
 * Small helpers for plugin commands: the text for an unsupported command, and access to the
 * arguments of an invocation.
 */
#include "desktop/table_plugin.hpp"

#include <fmt/format.h>

namespace desktop {

std::string plugin_command_unsupported(std::string_view plugin, std::string_view command) {
    return fmt::format("plugin:{}|{} is not supported on this platform", plugin, command);
}

// A raw body counts as having no arguments; the empty object is static so that the returned
// reference outlives the call.
const Json& plugin_arguments(const Invocation& invocation) {
    static const Json kNone = Json::object();
    return invocation.payload.is_raw() ? kNone : invocation.payload.json();
}

}  // namespace desktop
