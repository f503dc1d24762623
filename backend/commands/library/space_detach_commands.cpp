// Ending a library skill's tie to the cloud: the journalled local detach of a space skill and the
// clearing of one owner's attribution.
#include <string>

#include "backend/commands/library/cloud_commands.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/library/spaces/cloud_claim_record.hpp"
#include "backend/library/spaces/space_detach.hpp"

namespace orvane_lib::commands::library {

CommandResult detach_space_skill_locally(CommandCall& call) {
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    db::NewLibraryOperation operation;
    operation.operation_type = db::LibraryOperationKind::LibrarySpaceDetach;
    operation.library_skill_id = library_skill_id;
    auto journal_id = db::begin_library_operation(*connection, operation);
    if (!journal_id) return std::unexpected(journal_id.error().message);
    auto detached = orvane_lib::library::detach_space_entity(*connection, library_root->path, owner_user_id,
                                                             library_skill_id, call.app().tasks().compute());
    TRY(db::finish_library_operation(*connection, *journal_id, std::move(detached), db::kPhaseDatabaseCommitted));
    return answer_null();
}

CommandResult clear_library_skill_attribution(CommandCall& call) {
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    TRY(orvane_lib::library::clear_owner_attribution(*connection, library_root->path, owner_user_id, library_skill_id));
    return answer_null();
}

}  // namespace orvane_lib::commands::library
