// Attribution rows: a library skill's identity in the cloud for one account. The shared select
// list with its reader, the reads, and the one upsert every writer of an account's row uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/records/library.hpp"

namespace orvane_lib::db {

// 12 columns, read with `read_skill_attribution_row`; listing_hash comes last.
inline constexpr std::string_view LIBRARY_SKILL_ATTRIBUTION_COLUMNS =
    "library_skill_id, owner_user_id, cloud_skill_id, workspace_id, workspace_type, base_version, base_hash, "
    "latest_cloud_version, latest_cloud_hash, created_at, updated_at, listing_hash";

// ?1 library skill, ?2 owner, ?3 cloud skill, ?4 workspace, ?5 workspace type word, ?6 base version,
// ?7 base digest. A new row starts with latest = base; an existing row is rewritten in place,
// keeping its created_at and listing_hash.
inline constexpr std::string_view LIBRARY_SKILL_ATTRIBUTION_UPSERT =
    "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
    "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?6, ?7) "
    "ON CONFLICT(library_skill_id, owner_user_id) DO UPDATE SET cloud_skill_id = excluded.cloud_skill_id, "
    "workspace_id = excluded.workspace_id, workspace_type = excluded.workspace_type, "
    "base_version = excluded.base_version, base_hash = excluded.base_hash, "
    "latest_cloud_version = excluded.latest_cloud_version, latest_cloud_hash = excluded.latest_cloud_hash, "
    "updated_at = datetime('now')";

DbResult<records::LibrarySkillAttribution> read_skill_attribution_row(const Statement& row);

DbResult<std::optional<records::LibrarySkillAttribution>> load_skill_attribution(Connection& c,
                                                                                 std::string_view library_skill_id,
                                                                                 std::string_view owner_user_id);
// Oldest first; equal times by workspace id.
DbResult<std::vector<records::LibrarySkillAttribution>> list_skill_attributions(Connection& c,
                                                                                std::string_view library_skill_id);
// The account's attributions by library skill id.
DbResult<std::unordered_map<std::string, records::LibrarySkillAttribution>> list_owner_skill_attributions(
    Connection& c, std::string_view owner_user_id);
// For every attributed library skill, over all accounts: its distinct workspace ids, ascending.
DbResult<std::unordered_map<std::string, std::vector<std::string>>> list_attribution_workspace_ids(Connection& c);
// The account's library skill linked to the cloud skill, with its tags.
DbResult<std::optional<records::LibrarySkillRecord>> find_attributed_library_skill(Connection& c,
                                                                                   std::string_view owner_user_id,
                                                                                   std::string_view cloud_skill_id);

}  // namespace orvane_lib::db
