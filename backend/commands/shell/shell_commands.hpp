// Desktop actions and small synchronous commands of the application shell.
#pragma once

#include "backend/commands/command_call.hpp"

namespace orvane_lib::commands::shell {

CommandResult detect_skill_editors(CommandCall&);
CommandResult get_runtime_bundle_info(CommandCall&);
CommandResult launch_skill_editor(CommandCall&);
CommandResult link_input_open(CommandCall&);
CommandResult main_window_ready(CommandCall&);
CommandResult open_local_path(CommandCall&);
CommandResult read_staged_skill_icon(CommandCall&);
CommandResult save_exported_file(CommandCall&);
CommandResult save_staged_skill_cover(CommandCall&);
CommandResult save_staged_skill_icon(CommandCall&);

}  // namespace orvane_lib::commands::shell
