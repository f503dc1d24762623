// Where a library skill lands in a cloud workspace's space before its upload, planned or carried
// out under the database lock.
#include <optional>
#include <string>
#include <vector>

#include "backend/commands/library/cloud_commands.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/library/spaces/space_placement.hpp"
#include "backend/library/spaces/upload_landing.hpp"

namespace orvane_lib::commands::library {

namespace {

// A committed landing forks or relocates the skill into the workspace's space.
orvane_lib::library::SpaceLandingMoves space_landing_moves() {
    return {
        [](db::Connection& connection, const std::filesystem::path& root, std::string_view skill_id,
           std::string_view workspace_id) {
            return orvane_lib::library::fork_library_entity_into_space(connection, root, skill_id, workspace_id);
        },
        [](db::Connection& connection, const std::filesystem::path& root, std::string_view skill_id,
           std::string_view workspace_id) {
            return orvane_lib::library::relocate_library_entity_into_space(connection, root, skill_id, workspace_id);
        },
    };
}

}  // namespace

CommandResult resolve_space_upload_target(CommandCall& call) {
    orvane_lib::library::UploadLandingRequest request;
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(workspace_id, call.arg<std::string>("workspaceId"));
    TRY_ASSIGN(owner_user_id, call.arg<std::optional<std::string>>("ownerUserId"));
    TRY_ASSIGN(visible_workspace_ids, call.arg<std::optional<std::vector<std::string>>>("visibleWorkspaceIds"));
    TRY_ASSIGN(overwrite_existing, call.arg<std::optional<bool>>("overwriteExisting"));
    TRY_ASSIGN(commit_landing, call.arg<std::optional<bool>>("commitLanding"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    request.library_skill_id = std::move(library_skill_id);
    request.workspace_id = std::move(workspace_id);
    request.owner_user_id = std::move(owner_user_id);
    if (visible_workspace_ids && !visible_workspace_ids->empty())
        request.visible_workspace_ids.emplace(visible_workspace_ids->begin(), visible_workspace_ids->end());
    request.overwrite_existing = overwrite_existing.value_or(false);
    request.commit_landing = commit_landing.value_or(false);
    TRY_ASSIGN(connection, db->connection.lock());
    TRY_ASSIGN(resolution,
               orvane_lib::library::plan_space_upload_landing(*connection, library_root->path, request,
                                                              space_landing_moves(), call.app().tasks().compute()));
    return answer_json(resolution);
}

}  // namespace orvane_lib::commands::library
