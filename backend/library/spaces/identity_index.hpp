// The library identity index: for each space copy (`.spaces/<workspace>/<slug>`) one JSON file
// under `.orvane-index/claims/<workspace>/<slug>.json` of the library root, holding every cloud
// account's claim on that folder (a copy of the account's attribution row). Written through a
// temporary sibling and a rename; read back by the scan of library space entities.
//
// An index file that exists but cannot be read, is not a valid index file, or carries another
// schema version is never overwritten or deleted: writes to it are skipped with a warning, so
// the claims of other accounts (or of a newer program) survive.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/records/index_file.hpp"

namespace orvane_lib::library {

// A claim to put into the index file of the folder at `rel_path`.
struct IndexClaimUpdate {
    std::string rel_path;
    records::IndexClaim claim;

    bool operator==(const IndexClaimUpdate&) const = default;
};

// `root/.orvane-index/claims/<workspace>/<slug>.json` for a rel path of exactly three segments
// ".spaces", workspace, slug (neither empty, ".", ".." nor holding "\"); none for any other path.
std::optional<std::filesystem::path> identity_index_path(const std::filesystem::path& library_root,
                                                         std::string_view rel_path);

// What is at an index file's place.
struct IndexFileLoad {
    enum class State { Missing, Unusable, Loaded };
    State state = State::Missing;
    records::IndexFile file{};  // only for Loaded
    std::string problem{};      // only for Unusable: why it cannot be used
};
// Missing when nothing is there; Unusable when it exists but cannot be read or parsed, or has a
// schema version other than 1.
IndexFileLoad load_identity_index_file(const std::filesystem::path& index_file);

// The file when it is Loaded; nothing otherwise. Never fails.
std::optional<records::IndexFile> read_identity_index_file(const std::filesystem::path& index_file);
// The first claim of `owner_user_id` in the folder's index file, or nothing.
std::optional<records::IndexClaim> read_owner_index_claim(const std::filesystem::path& library_root,
                                                          std::string_view rel_path, std::string_view owner_user_id);

// Writes the pretty JSON form through "tmp-<uuid>" beside the file and a replacing rename.
// Errors: "无法创建索引目录 {}: {}", "无法写入索引临时文件 {}: {}", "无法替换索引文件 {}: {}".
// Removes the temporary files that index writes stopped before their rename left beside the
// index files; only at start, when no write can be under way. Answers how many went.
std::size_t remove_interrupted_index_writes(const std::filesystem::path& library_root);

std::expected<void, std::string> write_identity_index_file(const std::filesystem::path& index_file,
                                                           const records::IndexFile& file);

// Replaces the claim's owner's claims in the folder's file (a new file when there is none), claims
// sorted by owner id. An unusable file is left as it is and the write skipped with a warning.
std::expected<void, std::string> upsert_index_claim(const std::filesystem::path& library_root,
                                                    std::string_view rel_path, const records::IndexClaim& claim);

// Removes the owner's claims; a file left without claims is deleted ("无法清理索引文件 {}: {}").
// Missing or unusable files, and files without the owner's claim, are not written.
std::expected<void, std::string> remove_index_claims(const std::filesystem::path& library_root,
                                                     std::string_view rel_path, std::string_view owner_user_id);

// Every file named *.json (exact case) below `folder`, folder links followed, in listing order.
// Each folder is listed once (by its canonical path), so link cycles end.
std::vector<std::filesystem::path> list_index_files(const std::filesystem::path& folder);

// One update per library skill (database order) that the owner has an attribution row for and
// whose rel path has an index file; all claims carry the same time. Errors: the database's text.
std::expected<std::vector<IndexClaimUpdate>, std::string> collect_index_claims_for_owner(
    db::Connection& connection, std::string_view owner_user_id);

// Upserts every update, then sweeps the other index files under `.orvane-index/claims` clean of
// the owner's claims. The first error ends the refresh.
std::expected<void, std::string> refresh_identity_index_files(const std::filesystem::path& library_root,
                                                              std::string_view owner_user_id,
                                                              const std::vector<IndexClaimUpdate>& updates);

// Upserts the owner's claim for one library skill from its attribution row; nothing to do when
// the skill or the row is missing. Errors: the database's text, those of the upsert.
std::expected<void, std::string> write_index_claim_for_skill(db::Connection& connection,
                                                             const std::filesystem::path& library_root,
                                                             std::string_view library_skill_id,
                                                             std::string_view owner_user_id);

// RFC 3339 in UTC with a numeric offset: "2026-03-01T08:09:10+00:00", a fraction only when it is
// not zero, in 3, 6 or 9 digits (the fewest that show it exactly).
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

}  // namespace orvane_lib::library
