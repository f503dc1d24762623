// Linking the space folders of the library with the owner's cloud skills: the reconciliation,
// which registers every unclaimed space folder and claims it on its own when its content (or its
// identity index claim) proves which cloud version it holds, and the confirmation of the user's
// decisions on the rest. Each folder has its own transaction; the audit row and the identity index
// follow the commit and never fail the call.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/library/spaces/entity_scan.hpp"
#include "backend/records/cloud.hpp"
#include "backend/records/cloud_results.hpp"
#include "backend/records/library.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

// The rel_paths the owner already claims inside the given workspaces' spaces; the scan skips them.
std::expected<std::unordered_set<std::string>, std::string> reconcile_claims_prepare(
    db::Connection& c, std::string_view owner_user_id, const std::vector<records::CloudReclaimWorkspace>& workspaces);

// Never fails: every failure is an item of `errors`.
records::CloudClaimResult reconcile_cloud_claims(db::Connection& c, const std::filesystem::path& library_root,
                                                 std::string_view owner_user_id, const LibraryEntityScan& scan);

enum class ClaimMatchKind { Latest, Older };
struct ClaimSlugMatch {
    ClaimMatchKind kind;
    records::CloudVersionRef base;
};
// The latest version when its digest is the local one, else the first listed version that is.
std::optional<ClaimSlugMatch> match_claim_slug_candidate(std::string_view local_hash,
                                                         const records::CloudVersionRef& latest,
                                                         const std::vector<records::CloudVersionRef>& versions);

// Inside the caller's transaction: the attribution with `base`, then `latest` as the latest
// version, then the listing in fill mode (its version replaced by the base's number when the base
// is an older version). Errors: "写入归属指针失败: {}", "写入云端版本观察失败: {}", the listing's.
std::expected<void, std::string> write_claim_attribution(db::Connection& c, const records::LibrarySkillRecord& record,
                                                         std::string_view owner_user_id, std::string_view workspace_id,
                                                         records::CloudWorkspaceType workspace_type,
                                                         std::string_view cloud_skill_id,
                                                         const records::CloudVersionRef& base,
                                                         const records::CloudVersionRef& latest,
                                                         const std::optional<records::CloudSkillListing>& listing);

// Inserts the freshly read record (`create`), or rewrites the stored row's content fields when its
// digest is no longer the local one. Errors: "写入库记录失败: {}", "刷新库内容失败: {}".
std::expected<void, std::string> refresh_claimed_skill_record(db::Connection& c,
                                                              const records::LibrarySkillRecord& library_record,
                                                              const records::LibrarySkillRecord& fresh, bool create,
                                                              std::string_view local_hash);

// Re-checks every "associate" decision against the folder and the database before it links it;
// "defer" decisions leave no trace. Error: "库目录不可用: {}" when the root does not resolve.
std::expected<records::CloudClaimResult, std::string> confirm_cloud_claims(
    db::Connection& c, const std::filesystem::path& library_root, std::string_view owner_user_id,
    const std::vector<records::CloudClaimConfirmation>& decisions, desktop::ThreadPool& pool);

}  // namespace orvane_lib::library
