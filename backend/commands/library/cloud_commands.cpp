// Cloud space commands: space copies, cloud installs and updates, claims, attributions, media
// records, uploads and the session's refresh token.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "backend/db/database_state.hpp"
#include "backend/db/local_management/versions_repo.hpp"
#include "backend/lib/handlers.hpp"
#include "backend/lib/managed_states.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/records/cloud.hpp"
#include "backend/records/enums.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/records/versions.hpp"
#include "backend/sync/download_check.hpp"
#include "backend/sync/manifest.hpp"

namespace orvane_lib::commands {

using Texts = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;
constexpr std::string_view kCloud = "cloud spaces";

// Runs `job` on the runtime's blocking pool and waits for it, so folder walks and hashing never
// hold one of the workers that answer commands.
template <class Job>
static std::expected<std::invoke_result_t<Job&>, std::string> run_blocking(CommandCall& call, Job job) {
    using Result = std::invoke_result_t<Job&>;
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    call.app().tasks().spawn_blocking([promise, job = std::move(job)]() mutable {
        try {
            promise->set_value(job());
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    try {
        return future.get();
    } catch (const std::exception& e) {
        return std::unexpected(fmt::format("blocking task failed: {}", e.what()));
    } catch (...) {
        return std::unexpected(std::string("blocking task failed"));
    }
}

CommandResult apply_cloud_skill_cover_to_library(CommandCall& call) {
    ORVANE_TRY(owner_user_id, call.arg<std::string>("ownerUserId"));
    ORVANE_TRY(cloud_skill_id, call.arg<std::string>("cloudSkillId"));
    ORVANE_TRY(cover_blob_ref, call.arg<std::optional<std::string>>("coverBlobRef"));
    ORVANE_TRY(display_style, call.arg<std::optional<std::string>>("displayStyle"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult apply_cloud_skill_icon_to_library(CommandCall& call) {
    ORVANE_TRY(owner_user_id, call.arg<std::string>("ownerUserId"));
    ORVANE_TRY(cloud_skill_id, call.arg<std::string>("cloudSkillId"));
    ORVANE_TRY(icon, call.arg<std::string>("icon"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult clear_library_skill_attribution(CommandCall& call) {
    ORVANE_TRY(owner_user_id, call.arg<std::string>("ownerUserId"));
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult complete_library_skill_claim(CommandCall& call) {
    ORVANE_TRY(owner_user_id, call.arg<std::string>("ownerUserId"));
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(cloud_skill_id, call.arg<std::string>("cloudSkillId"));
    ORVANE_TRY(cloud_version_id, call.arg<std::string>("cloudVersionId"));
    ORVANE_TRY(manifest_content_hash, call.arg<std::string>("manifestContentHash"));
    ORVANE_TRY(workspace_id, call.arg<std::string>("workspaceId"));
    ORVANE_TRY(workspace_type, call.arg<records::CloudWorkspaceType>("workspaceType"));
    ORVANE_TRY(visible_workspace_ids, call.arg<std::optional<Texts>>("visibleWorkspaceIds"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult confirm_library_cloud_claims(CommandCall& call) {
    ORVANE_TRY(owner_user_id, call.arg<std::string>("ownerUserId"));
    ORVANE_TRY(decisions, call.arg<std::vector<records::CloudClaimConfirmation>>("decisions"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult delete_refresh_token(CommandCall& call) { return std::unexpected(lib::not_available(call.name(), kCloud)); }

CommandResult detach_space_skill_locally(CommandCall& call) {
    ORVANE_TRY(owner_user_id, call.arg<std::string>("ownerUserId"));
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

// fork_library_skill_to_space and relocate_library_skill_to_space take the same inputs.
static CommandResult space_move(CommandCall& call) {
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(workspace_id, call.arg<std::string>("workspaceId"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult fork_library_skill_to_space(CommandCall& call) { return space_move(call); }

CommandResult relocate_library_skill_to_space(CommandCall& call) { return space_move(call); }

CommandResult inspect_skill_manifest(CommandCall& call) {
    ORVANE_TRY(path, call.arg<std::string>("path"));
    auto& pool = call.app().tasks().compute();
    ORVANE_TRY(manifest,
               run_blocking(call, [path = std::move(path), &pool] { return sync::build_skill_manifest(path, pool); }));
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    return lib::answer_json(*manifest);
}

CommandResult install_cloud_skill_to_library(CommandCall& call) {
    ORVANE_TRY(owner_user_id, call.arg<std::string>("ownerUserId"));
    ORVANE_TRY(directory_name, call.arg<std::string>("directoryName"));
    ORVANE_TRY(manifest, call.arg<records::SkillManifest>("manifest"));
    ORVANE_TRY(files, call.arg<std::vector<records::DownloadedSkillFile>>("files"));
    ORVANE_TRY(cloud_skill_id, call.arg<std::string>("cloudSkillId"));
    ORVANE_TRY(cloud_version_id, call.arg<std::string>("cloudVersionId"));
    ORVANE_TRY(workspace_id, call.arg<std::string>("workspaceId"));
    ORVANE_TRY(workspace_type, call.arg<records::CloudWorkspaceType>("workspaceType"));
    ORVANE_TRY(target_instance_ids, call.arg<Texts>("targetInstanceIds"));
    ORVANE_TRY(target_project_roots, call.arg<Texts>("targetProjectRoots"));
    ORVANE_TRY(confirm_overwrite, call.arg<bool>("confirmOverwrite"));
    ORVANE_TRY(listing, call.arg<std::optional<records::CloudSkillListing>>("listing"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    ORVANE_TRY(device_key, call.state<DeviceKey>("deviceKey"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult load_refresh_token(CommandCall& call) { return std::unexpected(lib::not_available(call.name(), kCloud)); }

CommandResult mark_library_skill_listing_synced(CommandCall& call) {
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(owner_user_id, call.arg<std::string>("ownerUserId"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

// migrate_library_entities_to_spaces and refresh_library_identity_index take the same inputs.
static CommandResult owner_library_pass(CommandCall& call) {
    ORVANE_TRY(owner_user_id, call.arg<std::string>("ownerUserId"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult migrate_library_entities_to_spaces(CommandCall& call) { return owner_library_pass(call); }

CommandResult refresh_library_identity_index(CommandCall& call) { return owner_library_pass(call); }

CommandResult observe_library_cloud_versions(CommandCall& call) {
    ORVANE_TRY(observations, call.arg<std::vector<records::LibraryCloudObservation>>("observations"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult prepare_skill_upload(CommandCall& call) {
    ORVANE_TRY(paths, call.arg<Texts>("paths"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    using Built = std::vector<std::expected<records::SkillManifest, std::string>>;
    auto& pool = call.app().tasks().compute();
    ORVANE_TRY(built, run_blocking(call, [paths = std::move(paths), &pool] {
                   Built results;
                   results.reserve(paths.size());
                   for (const auto& path : paths) results.push_back(sync::build_skill_manifest(path, pool));
                   return results;
               }));
    // Held for the whole walk, so two preparations of the same content end with one version row.
    ORVANE_TRY(connection, db->connection.lock());
    std::vector<records::LocalSkillVersionDetail> details;
    details.reserve(built.size());
    for (auto& manifest : built) {
        if (!manifest) return std::unexpected(std::move(manifest.error()));
        auto version = db::record_local_skill_version(*connection, *manifest);
        if (!version) return std::unexpected(version.error().to_string());
        details.push_back(records::LocalSkillVersionDetail{std::move(*manifest), std::move(*version)});
    }
    return lib::answer_json(details);
}

CommandResult read_cloud_media_cache(CommandCall& call) {
    ORVANE_TRY(reference, call.arg<std::string>("reference"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult read_skill_file(CommandCall& call) {
    ORVANE_TRY(root_path, call.arg<std::string>("rootPath"));
    ORVANE_TRY(relative_path, call.arg<std::string>("relativePath"));
    if (auto state = sync::probe_skill_folder(root_path); state != sync::SkillFolderState::Usable)
        return std::unexpected(fmt::format("{}: {}", sync::skill_folder_state_word(state), root_path));
    const auto folder = platform::fs::canonicalize(root_path);
    if (!folder)
        return std::unexpected(fmt::format("dir-unreadable: {}: {}", root_path, platform::os_error_text(folder.error())));
    ORVANE_TRY(bytes, sync::read_skill_file_content(*folder, relative_path));
    return lib::answer_json(bytes);
}

CommandResult reconcile_library_cloud_claims(CommandCall& call) {
    ORVANE_TRY(owner_user_id, call.arg<std::string>("ownerUserId"));
    ORVANE_TRY(workspaces, call.arg<std::vector<records::CloudReclaimWorkspace>>("workspaces"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult resolve_space_upload_target(CommandCall& call) {
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(workspace_id, call.arg<std::string>("workspaceId"));
    ORVANE_TRY(owner_user_id, call.arg<std::optional<std::string>>("ownerUserId"));
    ORVANE_TRY(visible_workspace_ids, call.arg<std::optional<Texts>>("visibleWorkspaceIds"));
    ORVANE_TRY(overwrite_existing, call.arg<std::optional<bool>>("overwriteExisting"));
    ORVANE_TRY(commit_landing, call.arg<std::optional<bool>>("commitLanding"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult set_library_skill_cover_record(CommandCall& call) {
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(cover_blob_ref, call.arg<std::optional<std::string>>("coverBlobRef"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult set_library_skill_display_style_record(CommandCall& call) {
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(display_style, call.arg<std::string>("displayStyle"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult set_library_skill_icon_record(CommandCall& call) {
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(icon, call.arg<std::string>("icon"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult store_refresh_token(CommandCall& call) {
    ORVANE_TRY(token, call.arg<std::string>("token"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult update_managed_cloud_skill(CommandCall& call) {
    ORVANE_TRY(owner_user_id, call.arg<std::string>("ownerUserId"));
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(manifest, call.arg<records::SkillManifest>("manifest"));
    ORVANE_TRY(files, call.arg<std::vector<records::DownloadedSkillFile>>("files"));
    ORVANE_TRY(cloud_version_id, call.arg<std::string>("cloudVersionId"));
    ORVANE_TRY(force, call.arg<std::optional<bool>>("force"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

CommandResult write_cloud_media_cache(CommandCall& call) {
    ORVANE_TRY(reference, call.arg<std::string>("reference"));
    ORVANE_TRY(bytes, call.arg<Bytes>("bytes"));
    return std::unexpected(lib::not_available(call.name(), kCloud));
}

}  // namespace orvane_lib::commands
