// Skill import commands: reading pasted text into sources, fetching a source into staging, and
// releasing a staging folder.
#pragma once

#include "backend/commands/command_call.hpp"

namespace orvane_lib::commands::skill_import {

CommandResult discard_import_staging(CommandCall&);
CommandResult fetch_import_source(CommandCall&);
CommandResult resolve_import_sources(CommandCall&);

}  // namespace orvane_lib::commands::skill_import
