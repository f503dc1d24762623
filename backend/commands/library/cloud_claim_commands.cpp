// Claims of library skills by cloud identities: the record written after a publish, the
// reconciliation of the space folders with the owner's cloud skills, the user's confirmations,
// and the rewrite of the owner's identity index files.
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "backend/commands/library/cloud_commands.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/library/spaces/cloud_claim_record.hpp"
#include "backend/library/spaces/cloud_claims.hpp"
#include "backend/library/spaces/entity_scan.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "backend/records/enums.hpp"

namespace orvane_lib::commands::library {

Reply<void> complete_library_skill_claim(CommandCall& call, const CompleteLibrarySkillClaimRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    // Filled by position: the first six values are all strings, so a changed order would still
    // compile and put an id in the wrong field. The closing nullopt is the visibility list, set
    // below only when there is one.
    orvane_lib::library::LibrarySkillClaim claim{
        request.owner_user_id,         request.library_skill_id, request.cloud_skill_id, request.cloud_version_id,
        request.manifest_content_hash, request.workspace_id,     request.workspace_type, std::nullopt};
    // An empty list counts as none: [] and a missing key both leave the claim's list unset, while
    // ["w1","w2"] gives a claim holding both ids.
    if (request.visible_workspace_ids && !request.visible_workspace_ids->empty())
        claim.visible_workspace_ids.emplace(request.visible_workspace_ids->begin(),
                                            request.visible_workspace_ids->end());
    TRY_ASSIGN(connection, db->connection.lock());
    TRY(orvane_lib::library::record_library_skill_claim(*connection, claim));
    return {};
}

Reply<void> refresh_library_identity_index(CommandCall& call, const RefreshLibraryIdentityIndexRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    // Declared outside the block so that the result outlives the connection guard. The lock ends
    // at the closing brace, before the error check and the file writes.
    std::expected<std::vector<orvane_lib::library::IndexClaimUpdate>, std::string> updates;
    {
        TRY_ASSIGN(connection, db->connection.lock());
        updates = orvane_lib::library::collect_index_claims_for_owner(*connection, request.owner_user_id);
    }
    if (!updates) return std::unexpected(std::move(updates.error()));
    // The index files are written without the lock: they reflect the rows as read above.
    TRY(orvane_lib::library::refresh_identity_index_files(library_root->path, request.owner_user_id, *updates));
    return {};
}

Reply<records::CloudClaimResult> confirm_library_cloud_claims(CommandCall& call,
                                                              const ConfirmLibraryCloudClaimsRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    // The guard lives until the function returns, so the whole confirmation runs under the
    // database lock, unlike the reconciliation below, which releases it in the middle.
    TRY_ASSIGN(connection, db->connection.lock());
    return orvane_lib::library::confirm_cloud_claims(*connection, library_root->path, request.owner_user_id,
                                                     request.decisions, call.app().tasks().compute());
}

// Works in three steps: read the claimed set under the lock, scan the folders without it, then
// lock again to reconcile the rows with what the scan found.
Reply<records::CloudClaimResult> reconcile_library_cloud_claims(CommandCall& call,
                                                                const ReconcileLibraryCloudClaimsRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    std::expected<std::unordered_set<std::string>, std::string> claimed;
    {
        TRY_ASSIGN(connection, db->connection.lock());
        claimed = orvane_lib::library::reconcile_claims_prepare(*connection, request.owner_user_id, request.workspaces);
    }
    // Returns before the task is spawned, so a failed preparation scans no folder.
    if (!claimed) return std::unexpected(std::move(claimed.error()));

    // The folder scan builds a manifest of every candidate folder: it runs on the blocking pool
    // without the database lock, so other commands are not held up meanwhile.
    using Scan = std::expected<orvane_lib::library::LibraryEntityScan, std::string>;
    // Shared with the task so that the promise stays alive until set_value has finished there,
    // even if the waiting thread has already woken and returned.
    auto done = std::make_shared<std::promise<Scan>>();
    auto scanned = done->get_future();
    auto& pool = call.app().tasks().compute();
    // The closure owns copies of the root, workspaces and owner. The claimed set is moved into it,
    // so `claimed` must not be read after this point. The pool is only referenced.
    call.app().tasks().spawn_blocking([done, root = library_root->path, workspaces = request.workspaces,
                                       skip = std::move(*claimed), owner = request.owner_user_id, &pool]() mutable {
        // Both a returned error and a thrown exception end up as a value in the promise, so the
        // wait below receives an error text and no exception leaves the scan.
        try {
            done->set_value(
                orvane_lib::library::scan_library_space_entities(root, std::move(workspaces), skip, owner, pool));
        } catch (const std::exception& e) {
            done->set_value(std::unexpected(fmt::format("扫描文件夹失败: {}", e.what())));
        } catch (...) {
            done->set_value(std::unexpected(std::string("扫描文件夹失败: unknown failure")));
        }
    });
    // Blocks this command's thread until the task delivers; the connection guard is already gone
    // here.
    auto scan = scanned.get();
    if (!scan) return std::unexpected(std::move(scan.error()));

    // Rows may have changed during the scan. This step works on the current rows, with a scan that
    // skipped the set read earlier.
    TRY_ASSIGN(connection, db->connection.lock());
    return orvane_lib::library::reconcile_cloud_claims(*connection, library_root->path, request.owner_user_id, *scan);
}

}  // namespace orvane_lib::commands::library
