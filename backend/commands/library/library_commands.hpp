// Library commands: listing, ingesting, copying out and the display metadata of library skills.
#pragma once

#include "backend/commands/command_call.hpp"

namespace orvane_lib::commands::library {

CommandResult copy_skill_to_agents(CommandCall&);
CommandResult ingest_skill_into_library(CommandCall&);
CommandResult list_library_skills(CommandCall&);
CommandResult set_library_skill_display_metadata(CommandCall&);

}  // namespace orvane_lib::commands::library
