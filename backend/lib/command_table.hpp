// The application's command table: every command the front end may invoke, the pool it runs on,
// its handler and the wire types of its request and answer. Matching a name allocates nothing: one length check, one
// group by length, then whole-name comparisons.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "backend/commands/command_call.hpp"

namespace orvane_lib::records::json {
class WireSchema;
}

namespace orvane_lib::lib {

using commands::CommandCall;
using commands::CommandResult;

using CommandHandler = CommandResult (*)(CommandCall&);

// The TypeScript types of what a command reads and what it answers; the named types they refer
// to are added to the schema.
struct CommandWireTypes {
    std::string arguments;
    std::string answer;
};
using CommandWire = CommandWireTypes (*)(records::json::WireSchema&);

struct CommandEntry {
    std::string_view name;
    // Main: runs to its end inside the dispatcher. Worker: a task of its own. Blocking: a task on
    // the blocking pool, for commands that walk folders or wait on files for long.
    desktop::Pool pool;
    CommandHandler handler;
    // Null for a handler that reads its arguments and writes its answer itself.
    CommandWire wire = nullptr;
};

inline constexpr std::size_t kShortestCommandName = 9;
inline constexpr std::size_t kLongestCommandName = 38;

std::span<const CommandEntry> command_table();
// Exact, case-sensitive match; nullptr when the name is none of the commands.
const CommandEntry* find_command(std::string_view name);

}  // namespace orvane_lib::lib
