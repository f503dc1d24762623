// Claims of library skills by cloud identities: the record written after a publish, the
// reconciliation of the space folders with the owner's cloud skills, the user's confirmations,
// and the rewrite of the owner's identity index files.
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "backend/commands/library/cloud_commands.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/library/cloud_claim_record.hpp"
#include "backend/records/enums.hpp"

namespace orvane_lib::commands::library {

using Texts = std::vector<std::string>;

CommandResult complete_library_skill_claim(CommandCall& call) {
    orvane_lib::library::LibrarySkillClaim claim;
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(cloud_skill_id, call.arg<std::string>("cloudSkillId"));
    TRY_ASSIGN(cloud_version_id, call.arg<std::string>("cloudVersionId"));
    TRY_ASSIGN(manifest_content_hash, call.arg<std::string>("manifestContentHash"));
    TRY_ASSIGN(workspace_id, call.arg<std::string>("workspaceId"));
    TRY_ASSIGN(workspace_type, call.arg<records::CloudWorkspaceType>("workspaceType"));
    TRY_ASSIGN(visible_workspace_ids, call.arg<std::optional<Texts>>("visibleWorkspaceIds"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    claim = {std::move(owner_user_id),         std::move(library_skill_id), std::move(cloud_skill_id),
             std::move(cloud_version_id),      std::move(manifest_content_hash), std::move(workspace_id),
             workspace_type,                   std::nullopt};
    if (visible_workspace_ids && !visible_workspace_ids->empty())
        claim.visible_workspace_ids.emplace(visible_workspace_ids->begin(), visible_workspace_ids->end());
    TRY_ASSIGN(connection, db->connection.lock());
    TRY(orvane_lib::library::record_library_skill_claim(*connection, claim));
    return answer_null();
}

}  // namespace orvane_lib::commands::library
