// Hooks for an outside end-to-end driver. They are inert: each answers null and changes
// nothing; the device key is never returned.
#include "backend/lib/handlers.hpp"
#include "backend/lib/managed_states.hpp"

namespace orvane_lib::commands {

CommandResult e2e_paths(CommandCall&) { return lib::answer_null(); }

CommandResult e2e_device_key(CommandCall& call) {
    TRY_ASSIGN(device_key, call.state<DeviceKey>("state"));
    return lib::answer_null();
}

CommandResult e2e_macos_window_appearance(CommandCall&) { return lib::answer_null(); }

}  // namespace orvane_lib::commands
