// Hooks for an outside end-to-end driver. They are inert: each answers null and changes
// nothing; the device key is never returned.
#pragma once

#include "backend/commands/command_call.hpp"

namespace orvane_lib::commands::e2e {

Reply<void> e2e_device_key(CommandCall&);
Reply<void> e2e_paths(CommandCall&);
Reply<void> e2e_macos_window_appearance(CommandCall&);

}  // namespace orvane_lib::commands::e2e
