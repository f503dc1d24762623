// Placing library skills into their cloud workspaces' space folders: fork, relocate and the
// owner's whole-library migration, each under the database lock for its whole run.
#include <string>

#include "backend/commands/library/cloud_commands.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/library/spaces/space_migration.hpp"
#include "backend/library/spaces/space_placement.hpp"
#include "backend/records/cloud_results.hpp"

namespace orvane_lib::commands::library {

// Takes the states first and the lock last, so a missing state fails without waiting on another
// command. The lock guard lives until the return, which keeps the whole fork under it.
Reply<records::SpaceForkResult> fork_library_skill_to_space(CommandCall& call,
                                                            const ForkLibrarySkillToSpaceRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    return orvane_lib::library::fork_library_entity_into_space(*connection, library_root->path,
                                                               request.library_skill_id, request.workspace_id);
}

// Same steps and same arguments as the fork, but a different operation and result type. Both
// functions are also what a committed upload landing calls, so a change in either affects that
// path too.
Reply<records::SpaceRelocateResult> relocate_library_skill_to_space(CommandCall& call,
                                                                    const RelocateLibrarySkillToSpaceRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    return orvane_lib::library::relocate_library_entity_into_space(*connection, library_root->path,
                                                                   request.library_skill_id, request.workspace_id);
}

// Covers an owner's entities rather than one skill, so the request has no skill id. Other commands
// needing the connection wait until the whole migration is done.
Reply<std::string> migrate_library_entities_to_spaces(CommandCall& call,
                                                      const MigrateLibraryEntitiesToSpacesRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    TRY_ASSIGN(outcome, orvane_lib::library::migrate_flat_entities_to_spaces(*connection, library_root->path,
                                                                             request.owner_user_id));
    // The first three are passed on as counts, but `degraded` is a collection and only its size is
    // kept. With 3 moved, 1 relinked, 2 kept flat and two degraded entries the counts are 3, 1, 2
    // and 2; which entries were degraded is not part of the answer.
    const records::SpaceMigrationCounts counts{outcome.moved, outcome.relinked, outcome.kept_flat,
                                               outcome.degraded.size()};
    // The caller gets a text made from the counts, not a record with fields.
    return records::summary_text(counts);
}

}  // namespace orvane_lib::commands::library
