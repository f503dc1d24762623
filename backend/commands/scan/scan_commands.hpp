// Agent detection and scanning commands: scans, scan state, the watcher and uninstalling.
#pragma once

#include "backend/commands/command_call.hpp"

namespace orvane_lib::commands::scan {

CommandResult canonicalize_scan_source_path(CommandCall&);
CommandResult configure_scan_watcher(CommandCall&);
CommandResult get_skill_scan_state(CommandCall&);
CommandResult save_skill_scan_state(CommandCall&);
CommandResult scan_agents(CommandCall&);
CommandResult uninstall_skills(CommandCall&);

}  // namespace orvane_lib::commands::scan
