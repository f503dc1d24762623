// Deployment commands: deploying library skills to agents and projects, removing, switching,
// repairing and resolving them.
#pragma once

#include "backend/commands/command_call.hpp"

namespace orvane_lib::commands::library {

CommandResult add_library_skill_deployment(CommandCall&);
CommandResult pull_project_deployment(CommandCall&);
CommandResult push_project_deployment(CommandCall&);
CommandResult reconcile_deployment_intents(CommandCall&);
CommandResult rehome_library_skill_deployments(CommandCall&);
CommandResult remove_deployment(CommandCall&);
CommandResult remove_from_library(CommandCall&);
CommandResult repair_library_skill_deployment(CommandCall&);
CommandResult resolve_library_link_replaced(CommandCall&);
CommandResult resolve_project_divergence(CommandCall&);
CommandResult switch_deployment_mode(CommandCall&);

}  // namespace orvane_lib::commands::library
