// The one entry point of every application command from the windows.
#pragma once

#include "desktop/app.hpp"

namespace orvane_lib::lib {

// Runs a main command at once on this (the main) thread, or moves a task command with its reply
// handle into a task of its own. False when the name is none of the application's commands; the
// framework then answers "Command {name} not found".
bool handle_app_invoke(desktop::App& app, desktop::Invocation&& invocation);

}  // namespace orvane_lib::lib
