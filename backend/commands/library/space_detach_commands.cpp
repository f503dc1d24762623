// Ending a library skill's tie to the cloud: the journalled local detach of a space skill and the
// clearing of one owner's attribution.
#include <string>

#include "backend/commands/library/cloud_commands.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/library/core/journalled_operation.hpp"
#include "backend/library/spaces/cloud_claim_record.hpp"
#include "backend/library/spaces/space_detach.hpp"

namespace orvane_lib::commands::library {

// Detaches one space skill as a journalled operation. The connection lock is taken before the
// journal is touched and held until the command returns, so the journal entry and the detach run
// under one lock.
Reply<void> detach_space_skill_locally(CommandCall& call, const DetachSpaceSkillLocallyRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    orvane_lib::library::JournalledOperation operation;
    operation.row.operation_type = db::LibraryOperationKind::LibrarySpaceDetach;
    // The skill id is set on the row up front, so the entry names its skill whatever the detach
    // itself answers.
    operation.row.library_skill_id = request.library_skill_id;
    operation.finishing_phase = db::kPhaseDatabaseCommitted;
    // Chosen explicitly for this operation; the ingest command leaves this member at its default.
    operation.error_text = orvane_lib::library::JournalErrorText::Message;
    // The lambda ignores the journal id it is given, as the detach takes none. TRY passes an error
    // on and drops any value, since the command answers nothing on success.
    TRY(orvane_lib::library::run_journalled(*connection, operation, [&](const std::string&) {
        return orvane_lib::library::detach_space_entity(*connection, library_root->path, request.owner_user_id,
                                                        request.library_skill_id, call.app().tasks().compute());
    }));
    return {};
}

// Unlike the detach above, this sets up no journalled operation: clear_owner_attribution is called
// directly under the lock.
Reply<void> clear_library_skill_attribution(CommandCall& call, const ClearLibrarySkillAttributionRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    // Both the owner and the skill are passed, so the call is about one owner's attribution and
    // not the skill alone.
    TRY(orvane_lib::library::clear_owner_attribution(*connection, library_root->path, request.owner_user_id,
                                                     request.library_skill_id));
    return {};
}

}  // namespace orvane_lib::commands::library
