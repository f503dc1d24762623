// Cloud space commands: space copies, cloud installs and updates, claims, attributions, media
// records and uploads.
#pragma once

#include "backend/commands/command_call.hpp"

namespace orvane_lib::commands::library {

CommandResult apply_cloud_skill_cover_to_library(CommandCall&);
CommandResult apply_cloud_skill_icon_to_library(CommandCall&);
CommandResult clear_library_skill_attribution(CommandCall&);
CommandResult complete_library_skill_claim(CommandCall&);
CommandResult confirm_library_cloud_claims(CommandCall&);
CommandResult detach_space_skill_locally(CommandCall&);
CommandResult fork_library_skill_to_space(CommandCall&);
CommandResult inspect_skill_manifest(CommandCall&);
CommandResult install_cloud_skill_to_library(CommandCall&);
CommandResult mark_library_skill_listing_synced(CommandCall&);
CommandResult migrate_library_entities_to_spaces(CommandCall&);
CommandResult observe_library_cloud_versions(CommandCall&);
CommandResult prepare_skill_upload(CommandCall&);
CommandResult read_skill_file(CommandCall&);
CommandResult reconcile_library_cloud_claims(CommandCall&);
CommandResult refresh_library_identity_index(CommandCall&);
CommandResult relocate_library_skill_to_space(CommandCall&);
CommandResult resolve_space_upload_target(CommandCall&);
CommandResult set_library_skill_cover_record(CommandCall&);
CommandResult set_library_skill_display_style_record(CommandCall&);
CommandResult set_library_skill_icon_record(CommandCall&);
CommandResult update_managed_cloud_skill(CommandCall&);

}  // namespace orvane_lib::commands::library
