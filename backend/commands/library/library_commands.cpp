/*
 * Commands that copy skill folders out to agents, take folders into the library, list its skills
 * and edit their display metadata. Each one resolves the managed states it needs from the call,
 * turns optional request members into the forms the library functions expect, and hands the work
 * to them. The three that use the database hold its connection lock until they return, so they
 * exclude one another; the copy command takes no lock. Ingesting also runs inside a journalled
 * operation, whose id is passed down to the work.
 */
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

Reply<records::CopyToAgentsResult> copy_skill_to_agents(CommandCall& call, const CopySkillToAgentsRequest& request) {
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    // The source is checked before agents are detected, so a refused path ends the command before
    // anything is copied. The checked value, not the request's text, is what gets copied.
    TRY_ASSIGN(source, orvane_lib::library::check_copy_source(request.source_path));
    const auto agents = adapters::detect_agents_sorted();
    return orvane_lib::library::copy_skill_folder_to_targets(
        source, request.agent_instance_ids, request.project_roots.value_or(Texts{}), agents, library_root->path);
}

Reply<records::IngestResult> ingest_skill_into_library(CommandCall& call,
                                                       const IngestSkillIntoLibraryRequest& request) {
    const auto& paths = request.paths;
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    const auto agents = adapters::detect_agents_sorted();
    // The previous scan's paths are read under the same lock that the ingest then runs under, so
    // no other holder of the lock can replace them in between. A failed read returns here, before
    // run_journalled is reached.
    auto scan_state = db::load_skill_scan_state(*connection);
    if (!scan_state) return std::unexpected(scan_state.error().to_string());

    ::orvane_lib::library::JournalledOperation operation;
    operation.row.operation_type = db::LibraryOperationKind::LibraryIngest;
    // Only the first path goes into the journal row: for paths "/a" and "/b" it holds "/a", though
    // both are passed to the ingest. The check is needed because front() on an empty vector is
    // undefined.
    if (!paths.empty()) operation.row.source_path = paths.front();
    operation.skill_backfill_failure = "入库已完成，但无法补写操作归属: ";
    operation.work_commits_before_moving = true;  // the ingest notes its places first
    // The lambda captures locals by reference, including the locked connection and the scan state,
    // so it must not be kept beyond this call.
    return ::orvane_lib::library::run_journalled(*connection, operation, [&](const std::string& journal_id) {
        return ::orvane_lib::library::ingest_into_library(
            *connection, library_root->path, paths, agents, scan_state->last_scan_paths,
            request.project_roots.value_or(records::ProjectRoots{}),
            request.overrides.value_or(records::IngestOverrides{}), request.workspace_id, call.app().tasks().compute(),
            ::orvane_lib::platform::fs::real_fs_steps(), journal_id);
    });
}

Reply<std::vector<records::LibrarySkillListItem>> list_library_skills(CommandCall& call,
                                                                      const ListLibrarySkillsRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));

    // An absent list and an empty one both leave this as nullopt, so an empty list does not become
    // a set that matches nothing. Only a list with at least one id, such as ["w1"], makes a set.
    std::optional<orvane_lib::library::WorkspaceSet> visible;
    if (request.visible_workspace_ids && !request.visible_workspace_ids->empty())
        visible.emplace(request.visible_workspace_ids->begin(), request.visible_workspace_ids->end());

    TRY_ASSIGN(connection, db->connection.lock());
    // Retiring comes before the listing and under the same lock, so the listing reads the library
    // as the retirement left it. An error here ends the command with no listing.
    if (request.refresh_status)
        TRY(orvane_lib::library::retire_unavailable_library_entities(*connection, library_root->path));
    return orvane_lib::library::list_library_skills_with_refresh(*connection, library_root->path, request.owner_user_id,
                                                                 visible, request.refresh_status,
                                                                 call.app().tasks().compute());
}

Reply<void> set_library_skill_display_metadata(CommandCall& call,
                                               const SetLibrarySkillDisplayMetadataRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    // The members are filled by position and the first three share one type, so swapping two of
    // them would still compile.
    const orvane_lib::library::DisplayMetadataEdit edit{request.display_name, request.display_description,
                                                        request.display_version, request.tags};
    return orvane_lib::library::set_library_skill_display_metadata(*connection, request.library_skill_id, edit);
}

}  // namespace orvane_lib::commands::library
