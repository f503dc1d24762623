#include "backend/commands/library/cloud_commands.hpp"

#include <expected>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backend/db/database_state.hpp"
#include "backend/db/local_management/versions_repo.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/records/versions.hpp"
#include "backend/sync/download_check.hpp"
#include "backend/sync/manifest.hpp"

namespace orvane_lib::commands::library {

Reply<records::SkillManifest> inspect_skill_manifest(CommandCall& call, const InspectSkillManifestRequest& request) {
    // A blocking-pool command: the folder walk never holds a worker; the hashing runs on the compute pool.
    return sync::build_skill_manifest(request.path, call.app().tasks().compute());
}

Reply<std::vector<records::LocalSkillVersionDetail>> prepare_skill_upload(CommandCall& call,
                                                                          const PrepareSkillUploadRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    // A blocking-pool command: the folder walks never hold a worker; the hashing runs on the compute pool.
    auto& pool = call.app().tasks().compute();
    std::vector<std::expected<records::SkillManifest, std::string>> built;
    built.reserve(request.paths.size());
    for (const auto& path : request.paths) built.push_back(sync::build_skill_manifest(path, pool));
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
    return details;
}

Reply<std::vector<std::uint8_t>> read_skill_file(CommandCall&, const ReadSkillFileRequest& request) {
    if (auto state = sync::probe_skill_folder(request.root_path); state != sync::SkillFolderState::Usable)
        return std::unexpected(fmt::format("{}: {}", sync::skill_folder_state_word(state), request.root_path));
    const auto folder = platform::fs::canonicalize(request.root_path);
    if (!folder)
        return std::unexpected(
            fmt::format("dir-unreadable: {}: {}", request.root_path, platform::os_error_text(folder.error())));
    return sync::read_skill_file_content(*folder, request.relative_path);
}

}  // namespace orvane_lib::commands::library
