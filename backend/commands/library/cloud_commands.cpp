#include "backend/commands/library/cloud_commands.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/local_management/versions_repo.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/records/cloud.hpp"
#include "backend/records/enums.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/records/versions.hpp"
#include "backend/sync/download_check.hpp"
#include "backend/sync/manifest.hpp"

namespace orvane_lib::commands::library {

using Texts = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;
constexpr std::string_view kCloud = "cloud spaces";

CommandResult clear_library_skill_attribution(CommandCall& call) {
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kCloud));
}

CommandResult complete_library_skill_claim(CommandCall& call) {
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(cloud_skill_id, call.arg<std::string>("cloudSkillId"));
    TRY_ASSIGN(cloud_version_id, call.arg<std::string>("cloudVersionId"));
    TRY_ASSIGN(manifest_content_hash, call.arg<std::string>("manifestContentHash"));
    TRY_ASSIGN(workspace_id, call.arg<std::string>("workspaceId"));
    TRY_ASSIGN(workspace_type, call.arg<records::CloudWorkspaceType>("workspaceType"));
    TRY_ASSIGN(visible_workspace_ids, call.arg<std::optional<Texts>>("visibleWorkspaceIds"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(not_available(call.name(), kCloud));
}

CommandResult confirm_library_cloud_claims(CommandCall& call) {
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(decisions, call.arg<std::vector<records::CloudClaimConfirmation>>("decisions"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kCloud));
}

CommandResult detach_space_skill_locally(CommandCall& call) {
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kCloud));
}

CommandResult inspect_skill_manifest(CommandCall& call) {
    TRY_ASSIGN(path, call.arg<std::string>("path"));
    // A blocking-pool command: the folder walk never holds a worker; the hashing runs on the compute pool.
    TRY_ASSIGN(manifest, sync::build_skill_manifest(path, call.app().tasks().compute()));
    return answer_json(manifest);
}

CommandResult install_cloud_skill_to_library(CommandCall& call) {
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(directory_name, call.arg<std::string>("directoryName"));
    TRY_ASSIGN(manifest, call.arg<records::SkillManifest>("manifest"));
    TRY_ASSIGN(files, call.arg<std::vector<records::DownloadedSkillFile>>("files"));
    TRY_ASSIGN(cloud_skill_id, call.arg<std::string>("cloudSkillId"));
    TRY_ASSIGN(cloud_version_id, call.arg<std::string>("cloudVersionId"));
    TRY_ASSIGN(workspace_id, call.arg<std::string>("workspaceId"));
    TRY_ASSIGN(workspace_type, call.arg<records::CloudWorkspaceType>("workspaceType"));
    TRY_ASSIGN(target_instance_ids, call.arg<Texts>("targetInstanceIds"));
    TRY_ASSIGN(target_project_roots, call.arg<Texts>("targetProjectRoots"));
    TRY_ASSIGN(confirm_overwrite, call.arg<bool>("confirmOverwrite"));
    TRY_ASSIGN(listing, call.arg<std::optional<records::CloudSkillListing>>("listing"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(device_key, call.state<DeviceKey>("deviceKey"));
    return std::unexpected(not_available(call.name(), kCloud));
}

CommandResult refresh_library_identity_index(CommandCall& call) {
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kCloud));
}

CommandResult prepare_skill_upload(CommandCall& call) {
    TRY_ASSIGN(paths, call.arg<Texts>("paths"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    // A blocking-pool command: the folder walks never hold a worker; the hashing runs on the compute pool.
    auto& pool = call.app().tasks().compute();
    std::vector<std::expected<records::SkillManifest, std::string>> built;
    built.reserve(paths.size());
    for (const auto& path : paths) built.push_back(sync::build_skill_manifest(path, pool));
    // Held for the whole walk, so two preparations of the same content end with one version row.
    TRY_ASSIGN(connection, db->connection.lock());
    std::vector<records::LocalSkillVersionDetail> details;
    details.reserve(built.size());
    for (auto& manifest : built) {
        if (!manifest) return std::unexpected(std::move(manifest.error()));
        auto version = db::record_local_skill_version(*connection, *manifest);
        if (!version) return std::unexpected(version.error().to_string());
        details.push_back(records::LocalSkillVersionDetail{std::move(*manifest), std::move(*version)});
    }
    return answer_json(details);
}

CommandResult read_skill_file(CommandCall& call) {
    TRY_ASSIGN(root_path, call.arg<std::string>("rootPath"));
    TRY_ASSIGN(relative_path, call.arg<std::string>("relativePath"));
    if (auto state = sync::probe_skill_folder(root_path); state != sync::SkillFolderState::Usable)
        return std::unexpected(fmt::format("{}: {}", sync::skill_folder_state_word(state), root_path));
    const auto folder = platform::fs::canonicalize(root_path);
    if (!folder)
        return std::unexpected(
            fmt::format("dir-unreadable: {}: {}", root_path, platform::os_error_text(folder.error())));
    TRY_ASSIGN(bytes, sync::read_skill_file_content(*folder, relative_path));
    return answer_json(bytes);
}

CommandResult reconcile_library_cloud_claims(CommandCall& call) {
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(workspaces, call.arg<std::vector<records::CloudReclaimWorkspace>>("workspaces"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kCloud));
}

CommandResult resolve_space_upload_target(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(workspace_id, call.arg<std::string>("workspaceId"));
    TRY_ASSIGN(owner_user_id, call.arg<std::optional<std::string>>("ownerUserId"));
    TRY_ASSIGN(visible_workspace_ids, call.arg<std::optional<Texts>>("visibleWorkspaceIds"));
    TRY_ASSIGN(overwrite_existing, call.arg<std::optional<bool>>("overwriteExisting"));
    TRY_ASSIGN(commit_landing, call.arg<std::optional<bool>>("commitLanding"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kCloud));
}

CommandResult update_managed_cloud_skill(CommandCall& call) {
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(manifest, call.arg<records::SkillManifest>("manifest"));
    TRY_ASSIGN(files, call.arg<std::vector<records::DownloadedSkillFile>>("files"));
    TRY_ASSIGN(cloud_version_id, call.arg<std::string>("cloudVersionId"));
    TRY_ASSIGN(force, call.arg<std::optional<bool>>("force"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kCloud));
}

}  // namespace orvane_lib::commands::library
