// The application's command table: every command the front end may invoke, where it runs and
// its handler. Matching a name allocates nothing: one length check, one group by length, then
// whole-name comparisons.
#pragma once

#include <span>
#include <string_view>

#include "backend/commands/command_call.hpp"

namespace orvane_lib::lib {

using commands::CommandCall;
using commands::CommandResult;

enum class RunMode {
    Main,  // runs to its end inside the dispatcher, on the main thread
    Task,  // moved with its reply handle into a task of its own
};

using CommandHandler = CommandResult (*)(CommandCall&);

struct CommandEntry {
    std::string_view name;
    RunMode mode;
    CommandHandler handler;
};

inline constexpr std::size_t kShortestCommandName = 9;
inline constexpr std::size_t kLongestCommandName = 38;

std::span<const CommandEntry> command_table();
// Exact, case-sensitive match; nullptr when the name is none of the commands.
const CommandEntry* find_command(std::string_view name);

}  // namespace orvane_lib::lib
