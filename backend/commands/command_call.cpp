/*
 * Words the error for a command whose subsystem is absent; swapped arguments would still compile.
 */
#include "backend/commands/command_call.hpp"

namespace orvane_lib::commands {

std::string not_available(std::string_view command, std::string_view subsystem) {
    return fmt::format("command {} is not available yet: this version does not have {}", command, subsystem);
}

}  // namespace orvane_lib::commands
