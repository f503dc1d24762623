// The handler of every application command, grouped by the part of the application that owns
// its work.
#pragma once

#include "backend/lib/command_call.hpp"

namespace orvane_lib::commands {

using lib::CommandCall;
using lib::CommandResult;

// Desktop actions and small commands of the application shell.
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

// End-to-end test hooks.
CommandResult e2e_device_key(CommandCall&);
// With nine characters this is the shortest name in the command table and equals
// kShortestCommandName; find_command refuses anything shorter before comparing.
CommandResult e2e_paths(CommandCall&);
// The table runs the command of this name on Worker, while the other two test hooks are on Main
// and finish inside the dispatcher.
CommandResult e2e_macos_window_appearance(CommandCall&);

// Library.
CommandResult copy_skill_to_agents(CommandCall&);
// The commands of this group are all Worker entries in the table, so each call is a task of its
// own and does not hold up the dispatcher.
CommandResult ingest_skill_into_library(CommandCall&);
CommandResult list_library_skills(CommandCall&);
CommandResult set_library_skill_display_metadata(CommandCall&);

// Deployments.
CommandResult add_library_skill_deployment(CommandCall&);
// As with the library group, every deployment command is listed on Worker.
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

// Agent detection and scanning.
CommandResult canonicalize_scan_source_path(CommandCall&);
CommandResult configure_scan_watcher(CommandCall&);
CommandResult get_skill_scan_state(CommandCall&);
CommandResult save_skill_scan_state(CommandCall&);
// The one command of its group that the table puts on the Blocking pool; the others here are on
// Worker.
CommandResult scan_agents(CommandCall&);
CommandResult uninstall_skills(CommandCall&);

// Cloud spaces.
CommandResult apply_cloud_skill_cover_to_library(CommandCall&);
CommandResult apply_cloud_skill_icon_to_library(CommandCall&);
CommandResult clear_library_skill_attribution(CommandCall&);
CommandResult complete_library_skill_claim(CommandCall&);
CommandResult confirm_library_cloud_claims(CommandCall&);
// Listed as Blocking, as are load_refresh_token and store_refresh_token, so the three token
// commands share one pool.
CommandResult delete_refresh_token(CommandCall&);
CommandResult detach_space_skill_locally(CommandCall&);
CommandResult fork_library_skill_to_space(CommandCall&);
// Blocking in the table, like prepare_skill_upload below.
CommandResult inspect_skill_manifest(CommandCall&);
CommandResult install_cloud_skill_to_library(CommandCall&);
CommandResult load_refresh_token(CommandCall&);
CommandResult mark_library_skill_listing_synced(CommandCall&);
CommandResult migrate_library_entities_to_spaces(CommandCall&);
CommandResult observe_library_cloud_versions(CommandCall&);
CommandResult prepare_skill_upload(CommandCall&);
// Blocking, and so is write_cloud_media_cache; read_skill_file, next in this list, is on Worker.
CommandResult read_cloud_media_cache(CommandCall&);
CommandResult read_skill_file(CommandCall&);
CommandResult reconcile_library_cloud_claims(CommandCall&);
CommandResult refresh_library_identity_index(CommandCall&);
CommandResult relocate_library_skill_to_space(CommandCall&);
CommandResult resolve_space_upload_target(CommandCall&);
CommandResult set_library_skill_cover_record(CommandCall&);
// At 38 characters the longest name in the table, equal to kLongestCommandName. A longer one needs
// that bound raised, which also widens the length index.
CommandResult set_library_skill_display_style_record(CommandCall&);
CommandResult set_library_skill_icon_record(CommandCall&);
CommandResult store_refresh_token(CommandCall&);
CommandResult update_managed_cloud_skill(CommandCall&);
CommandResult write_cloud_media_cache(CommandCall&);

// Skill import and capture.
CommandResult capture_shortcut_status(CommandCall&);
CommandResult discard_import_staging(CommandCall&);
// The import steps are split over pools in the table: fetching is Blocking, while resolving
// sources and discarding the staging are on Worker.
CommandResult fetch_import_source(CommandCall&);
CommandResult link_shortcut_status(CommandCall&);
CommandResult ocr_extract_text(CommandCall&);
// The quick import and shortcut commands are on Main, so a slow step in one of them would hold the
// dispatcher until it ends.
CommandResult quick_import_close(CommandCall&);
CommandResult quick_import_delivery_ack(CommandCall&);
CommandResult quick_import_ready(CommandCall&);
CommandResult quick_import_relayout(CommandCall&);
CommandResult quick_link_expand(CommandCall&);
CommandResult resolve_import_sources(CommandCall&);
CommandResult set_capture_shortcut(CommandCall&);
CommandResult set_link_shortcut(CommandCall&);
CommandResult take_feature_usage_trigger(CommandCall&);

// Application services.
CommandResult check_signed_app_update(CommandCall&);
// On Main in the table, unlike the check, download and install of an update, which are on Worker.
CommandResult clear_app_update_cache(CommandCall&);
CommandResult download_signed_app_update(CommandCall&);
CommandResult export_diagnostics(CommandCall&);
CommandResult fetch_app_release(CommandCall&);
CommandResult install_signed_app_update(CommandCall&);
CommandResult notify_critical_failure(CommandCall&);
CommandResult open_diagnostics_console(CommandCall&);
CommandResult record_client_event(CommandCall&);
CommandResult record_http_event(CommandCall&);
// A Worker entry, so the restart is started from a task and not from inside the dispatcher.
CommandResult restart_app(CommandCall&);

}  // namespace orvane_lib::commands
