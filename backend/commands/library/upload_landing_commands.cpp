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
    // The members are filled by position, the fork first and the relocation second. Neither lambda
    // captures anything or takes a lock: each works on the connection it is handed, because the
    // command already holds the lock and passes that connection down.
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

// Copies the request into a landing request, then lets plan_space_upload_landing decide, handing
// it the two moves so that the planning code need not call them by name.
Reply<records::SpaceUploadResolution> resolve_space_upload_target(CommandCall& call,
                                                                  const ResolveSpaceUploadTargetRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    orvane_lib::library::UploadLandingRequest landing;
    landing.library_skill_id = request.library_skill_id;
    landing.workspace_id = request.workspace_id;
    landing.owner_user_id = request.owner_user_id;
    // An empty list is treated like an absent one and leaves the member unset, the same rule as in
    // list_library_skills.
    if (request.visible_workspace_ids && !request.visible_workspace_ids->empty())
        landing.visible_workspace_ids.emplace(request.visible_workspace_ids->begin(),
                                              request.visible_workspace_ids->end());
    landing.overwrite_existing = request.overwrite_existing;
    // This flag separates planning from carrying out; the moves are passed in either case, so the
    // choice is made inside the planning call.
    landing.commit_landing = request.commit_landing;
    // Locked only after the request has been copied, since that part needs no database. The lock
    // then covers both the decision and any move, so the state decided on cannot change under
    // another holder of the lock.
    TRY_ASSIGN(connection, db->connection.lock());
    return orvane_lib::library::plan_space_upload_landing(*connection, library_root->path, landing,
                                                          space_landing_moves(), call.app().tasks().compute());
}

}  // namespace orvane_lib::commands::library
