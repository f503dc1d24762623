// The one entry point of every application command from the windows.
#pragma once

#include "backend/lib/command_table.hpp"
#include "desktop/app.hpp"

namespace orvane_lib::lib {

// Runs the named command of the table on its pool. False when the name is none of the
// application's commands; the framework then answers "Command {name} not found".
bool handle_app_invoke(desktop::App& app, desktop::Invocation&& invocation);

// Runs one command on the pool its entry names, with the reply handle moved along; an exception
// from the handler ends as the call's rejection (the framework's command boundary).
void run_command(desktop::App& app, const CommandEntry& entry, desktop::Invocation&& invocation);

}  // namespace orvane_lib::lib
