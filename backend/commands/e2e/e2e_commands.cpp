#include "backend/commands/e2e/e2e_commands.hpp"

#include "backend/commands/managed_states.hpp"

namespace orvane_lib::commands::e2e {

CommandResult e2e_paths(CommandCall&) { return answer_null(); }

CommandResult e2e_device_key(CommandCall& call) {
    TRY_ASSIGN(device_key, call.state<DeviceKey>("state"));
    return answer_null();
}

CommandResult e2e_macos_window_appearance(CommandCall&) { return answer_null(); }

}  // namespace orvane_lib::commands::e2e
