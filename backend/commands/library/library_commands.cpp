#include "backend/commands/library/library_commands.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/adapters/detection.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/db/local_management/scan_state.hpp"
#include "backend/library/core/display_metadata.hpp"
#include "backend/library/core/journalled_operation.hpp"
#include "backend/library/core/library_listing.hpp"
#include "backend/library/core/retire_entities.hpp"
#include "backend/library/deployments/copy_to_agents.hpp"
#include "backend/library/ingest/ingest.hpp"
#include "backend/records/library.hpp"

namespace orvane_lib::commands::library {

using Texts = std::vector<std::string>;

CommandResult copy_skill_to_agents(CommandCall& call) {
    TRY_ASSIGN(source_path, call.arg<std::string>("sourcePath"));
    TRY_ASSIGN(agent_instance_ids, call.arg<Texts>("agentInstanceIds"));
    TRY_ASSIGN(project_roots, call.arg<std::optional<Texts>>("projectRoots"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(source, orvane_lib::library::check_copy_source(source_path));
    const auto agents = adapters::detect_agents_sorted();
    TRY_ASSIGN(result, orvane_lib::library::copy_skill_folder_to_targets(
                           source, agent_instance_ids, project_roots.value_or(Texts{}), agents, library_root->path));
    return answer_json(result);
}

CommandResult ingest_skill_into_library(CommandCall& call) {
    TRY_ASSIGN(paths, call.arg<Texts>("paths"));
    TRY_ASSIGN(project_roots, (call.arg<std::optional<std::map<std::string, std::string>>>("projectRoots")));
    TRY_ASSIGN(overrides, call.arg<std::optional<records::IngestOverrides>>("overrides"));
    TRY_ASSIGN(workspace_id, call.arg<std::string>("workspaceId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    const auto agents = adapters::detect_agents_sorted();
    auto scan_state = db::load_skill_scan_state(*connection);
    if (!scan_state) return std::unexpected(scan_state.error().to_string());

    ::orvane_lib::library::JournalledOperation operation;
    operation.row.operation_type = db::LibraryOperationKind::LibraryIngest;
    if (!paths.empty()) operation.row.source_path = paths.front();
    operation.skill_backfill_failure = "入库已完成，但无法补写操作归属: ";
    operation.work_commits_before_moving = true;  // the ingest notes its places first
    TRY_ASSIGN(
        result, ::orvane_lib::library::run_journalled(*connection, operation, [&](const std::string& journal_id) {
            return ::orvane_lib::library::ingest_into_library(
                *connection, library_root->path, paths, agents, scan_state->last_scan_paths,
                project_roots.value_or(records::ProjectRoots{}), overrides.value_or(records::IngestOverrides{}),
                workspace_id, call.app().tasks().compute(), ::orvane_lib::platform::fs::real_fs_steps(), journal_id);
        }));
    return answer_json(result);
}

CommandResult list_library_skills(CommandCall& call) {
    TRY_ASSIGN(refresh_status, call.arg<bool>("refreshStatus"));
    TRY_ASSIGN(owner_user_id, call.arg<std::optional<std::string>>("ownerUserId"));
    TRY_ASSIGN(visible_workspace_ids, call.arg<std::optional<Texts>>("visibleWorkspaceIds"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));

    std::optional<orvane_lib::library::WorkspaceSet> visible;
    if (visible_workspace_ids && !visible_workspace_ids->empty())
        visible.emplace(visible_workspace_ids->begin(), visible_workspace_ids->end());

    std::expected<std::vector<records::LibrarySkillListItem>, std::string> items;
    {
        TRY_ASSIGN(connection, db->connection.lock());
        if (refresh_status)
            TRY(orvane_lib::library::retire_unavailable_library_entities(*connection, library_root->path));
        items = orvane_lib::library::list_library_skills_with_refresh(
            *connection, library_root->path, owner_user_id, visible, refresh_status, call.app().tasks().compute());
    }
    if (!items) return std::unexpected(std::move(items.error()));
    return answer_json(*items);
}

CommandResult set_library_skill_display_metadata(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(display_name, call.arg<std::optional<std::string>>("displayName"));
    TRY_ASSIGN(display_description, call.arg<std::optional<std::string>>("displayDescription"));
    TRY_ASSIGN(display_version, call.arg<std::optional<std::string>>("displayVersion"));
    TRY_ASSIGN(tags, call.arg<std::optional<Texts>>("tags"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    const orvane_lib::library::DisplayMetadataEdit edit{std::move(display_name), std::move(display_description),
                                                        std::move(display_version), std::move(tags)};
    TRY(orvane_lib::library::set_library_skill_display_metadata(*connection, library_skill_id, edit));
    return answer_null();
}

}  // namespace orvane_lib::commands::library
