/*
 * Answers each hook with an empty success, after a state check in one of them.
 */
#include "backend/commands/e2e/e2e_commands.hpp"

#include "backend/commands/managed_states.hpp"

namespace orvane_lib::commands::e2e {

Reply<void> e2e_paths(CommandCall&) { return {}; }

Reply<void> e2e_device_key(CommandCall& call) {
    // The state is looked up and dropped; if it is not managed, the call answers an error instead
    // of null.
    TRY(call.state<DeviceKey>("state"));
    return {};
}

Reply<void> e2e_macos_window_appearance(CommandCall&) { return {}; }

}  // namespace orvane_lib::commands::e2e
