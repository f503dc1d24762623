/*
 * Local skill versions are numbered per folder and recognised by content hash, so recording
 * unchanged content adds nothing. The cloud install and update commits put their row changes into
 * one transaction each and hand back plain error text. An update also records a download snapshot;
 * such rows are later listed for pruning, oldest ones beyond a limit, and marked expired one by
 * one.
 */
#include "backend/db/local_management/versions_repo.hpp"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/json/codec.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::db {

using records::LocalSkillVersion;
using records::SkillManifest;

// Folder and content hash together identify a version. The recording function relies on this
// twice: to detect known content, and to read its new row back.
DbResult<std::optional<LocalSkillVersion>> find_local_skill_version(Connection& c, std::string_view skill_path,
                                                                    std::string_view content_hash) {
    TRY_ASSIGN(stmt, c.prepare("SELECT id, skill_path, version_no, content_hash, manifest_json, created_at "
                               "FROM local_skill_versions WHERE skill_path = ?1 AND content_hash = ?2"));
    TRY(stmt.bind_all(skill_path, content_hash));
    TRY_ASSIGN(has_row, stmt.step());
    if (!has_row) return std::optional<LocalSkillVersion>{};
    LocalSkillVersion v;
    std::string manifest_json;
    TRY(read_into(stmt, 4, manifest_json));
    auto manifest = records::json::from_json_text<SkillManifest>(manifest_json);
    // A stored manifest that can't be parsed fails the lookup with a conversion error for column
    // 4, so damaged text isn't mistaken for an unknown version.
    if (!manifest) return std::unexpected(stmt.conversion_error(4, manifest.error()));
    v.manifest = std::move(*manifest);
    TRY(read_into(stmt, 0, v.id));
    TRY(read_into(stmt, 1, v.skill_path));
    TRY(read_into(stmt, 2, v.version_no));
    TRY(read_into(stmt, 3, v.content_hash));
    TRY(read_into(stmt, 5, v.created_at));
    return std::optional<LocalSkillVersion>(std::move(v));
}

// Reads the number before the first dot: "12.3.1" gives 12, "+3.0" gives 3 and "7", having no dot,
// gives 7. An empty text or "v2.0" gives nullopt.
std::optional<std::int64_t> parse_semver_major(std::string_view version_no) {
    std::string_view major = version_no.substr(0, version_no.find('.'));
    std::string_view digits = major;
    if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
    // Only one leading sign was dropped, so "+-5" stops here; without this check, removing the
    // plus below would let it through as -5.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // from_chars takes a minus sign but not a plus sign.
    if (major.starts_with('+')) major.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(major.data(), major.data() + major.size(), value);
    // A number too large for 64 signed bits reports an error code and counts as unreadable, not as
    // a clipped value.
    if (ec != std::errc{} || end != major.data() + major.size()) return std::nullopt;
    return value;
}

// Texts without a readable major are skipped: "1.0.0", "x" and "3.2.0" give 3. The result is
// nullopt when the list is empty or nothing in it can be read.
std::optional<std::int64_t> max_local_major_version(const std::vector<std::string>& version_nos) {
    std::optional<std::int64_t> highest;
    for (const auto& text : version_nos) {
        if (auto major = parse_semver_major(text); major && (!highest || *major > *highest)) highest = major;
    }
    return highest;
}

// Returns the existing version when this folder already has this content; otherwise it adds one
// with the next major number. Folder versions "1.0.0" and "2.5.0" lead to "3.0.0". It opens no
// transaction, so the caller must keep the connection to itself between the lookup and the insert.
DbResult<LocalSkillVersion> record_local_skill_version(Connection& c, const SkillManifest& manifest) {
    TRY_ASSIGN(existing, find_local_skill_version(c, manifest.root_path, manifest.content_hash));
    if (existing) return std::move(*existing);

    std::vector<std::string> numbers;
    {
        // The highest number is worked out in code because the column holds text, and as text
        // "10.0.0" sorts below "9.0.0".
        TRY_ASSIGN(stmt, c.prepare("SELECT version_no FROM local_skill_versions WHERE skill_path = ?1"));
        TRY(stmt.bind(1, manifest.root_path));
        for (;;) {
            TRY_ASSIGN(has_row, stmt.step());
            if (!has_row) break;
            TRY_ASSIGN(number, stmt.get<std::string>(0));
            numbers.push_back(std::move(number));
        }
    }
    // One above the largest signed 64-bit number still has a decimal text; the next record for
    // that folder then meets the UNIQUE rule instead of wrapping around.
    std::string major = "1";
    // With no readable number the major stays "1". At the limit, 9223372036854775807 leads to
    // "9223372036854775808.0.0", which the parser can't read back, so the next record arrives at
    // the same text again.
    if (const auto highest = max_local_major_version(numbers)) {
        major = *highest == std::numeric_limits<std::int64_t>::max()
                    ? std::to_string(static_cast<std::uint64_t>(*highest) + 1)
                    : std::to_string(*highest + 1);
    }
    const std::string version_no = major + ".0.0";
    TRY(
        c.execute("INSERT INTO local_skill_versions (id, skill_path, version_no, content_hash, manifest_json) "
                  "VALUES (?1, ?2, ?3, ?4, ?5)",
                  platform::new_uuid_text(), manifest.root_path, version_no, manifest.content_hash,
                  records::json::to_json(manifest)));
    // The insert doesn't set the creation time, so the row is read back to return it as the table
    // holds it.
    TRY_ASSIGN(written, find_local_skill_version(c, manifest.root_path, manifest.content_hash));
    if (!written) return std::unexpected(DatabaseError::other("本地版本写入失败"));
    return std::move(*written);
}

// Matches the whole path exactly, so versions of folders below it keep their paths. Returns the
// number of rows changed, which is 0 when the old path has no versions.
DbResult<std::int64_t> rename_local_skill_versions_path(Connection& c, std::string_view old_path,
                                                        std::string_view new_path) {
    TRY_ASSIGN(changed,
               c.execute("UPDATE local_skill_versions SET skill_path = ?2 WHERE skill_path = ?1", old_path, new_path));
    return static_cast<std::int64_t>(changed);
}

namespace {

DbResult<void> upsert_attribution(Connection& c, std::string_view library_skill_id, const CloudAttributionValues& a,
                                  std::string_view base_hash) {
    // Both commits pass the hash of the manifest just installed as the base hash, so the
    // attribution records the content that came from the cloud.
    TRY(c.execute(LIBRARY_SKILL_ATTRIBUTION_UPSERT, library_skill_id, a.owner_user_id, a.cloud_skill_id, a.workspace_id,
                  a.workspace_type, a.base_version, base_hash));
    return {};
}

}  // namespace

std::expected<void, std::string> commit_cloud_install_records(Connection& c, const CloudInstallRecords& values) {
    // The steps sit in a lambda so that each can return a database error early; only its message
    // leaves the function. An early return skips the commit, so no skill row is kept without its
    // attribution.
    const auto run = [&]() -> DbResult<void> {
        TRY_ASSIGN(transaction, Transaction::begin(c));
        TRY(insert_library_skill(c, values.record));
        TRY(upsert_attribution(c, values.record.id, values.attribution, values.manifest.content_hash));
        return transaction.commit();
    };
    if (auto done = run(); !done) return std::unexpected(std::move(done.error().message));
    return {};
}

std::expected<void, std::string> commit_cloud_update_records(Connection& c, const CloudUpdateRecords& values) {
    const auto run = [&]() -> DbResult<void> {
        TRY_ASSIGN(transaction, Transaction::begin(c));
        const std::string manifest_json = records::json::to_json(values.manifest);
        // This writes only the stored manifest fields. Display edits sit in columns of their own
        // and continue to win when the row is read.
        TRY(update_library_skill_manifest_fields(c, values.library_skill_id, values.title, values.description,
                                                 values.version, values.manifest.content_hash, manifest_json));
        TRY(set_author_icon_unless_custom(c, values.library_skill_id, values.icon));
        TRY(upsert_attribution(c, values.library_skill_id, values.attribution, values.manifest.content_hash));
        // The installed version and hash are the same values the attribution has just received.
        // Folders are stored as converted text, so a later listing must pass the skill path in
        // that same form to find the row.
        TRY(
            c.execute("INSERT INTO local_download_snapshots (id, skill_path, snapshot_path, "
                      "previous_cloud_skill_id, previous_version_id, previous_content_hash, "
                      "installed_version_id, installed_content_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                      values.snapshot_id, text::path_to_text_lossy(values.library_folder),
                      text::path_to_text_lossy(values.snapshot_folder), values.attribution.cloud_skill_id,
                      values.previous_version_id, values.previous_content_hash, values.attribution.base_version,
                      values.manifest.content_hash));
        return transaction.commit();
    };
    if (auto done = run(); !done) return std::unexpected(std::move(done.error().message));
    return {};
}

DbResult<std::vector<DownloadSnapshotRef>> list_prunable_download_snapshots(Connection& c, std::string_view skill_path,
                                                                            std::int64_t keep) {
    // SQLite accepts OFFSET only after LIMIT, and LIMIT -1 means no upper bound. The newest rows
    // are skipped: with five active snapshots and keep at 3, the two oldest are returned. The
    // rowid settles the order of rows with equal creation times.
    TRY_ASSIGN(stmt, c.prepare("SELECT id, snapshot_path FROM local_download_snapshots "
                               "WHERE skill_path = ?1 AND status = 'active' "
                               "ORDER BY created_at DESC, rowid DESC LIMIT -1 OFFSET ?2"));
    TRY(stmt.bind_all(skill_path, keep));
    std::vector<DownloadSnapshotRef> out;
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        DownloadSnapshotRef ref;
        TRY(read_into(stmt, 0, ref.id));
        TRY(read_into(stmt, 1, ref.snapshot_path));
        out.push_back(std::move(ref));
    }
    return out;
}

// Changes the row alone and touches no folder. An expired row drops out of the prunable list,
// which takes active rows only, and no longer counts towards the number kept.
DbResult<void> expire_download_snapshot(Connection& c, std::string_view id) {
    TRY(
        c.execute("UPDATE local_download_snapshots SET status = 'expired', resolved_at = datetime('now') "
                  "WHERE id = ?1",
                  id));
    return {};
}

std::string format_snapshot_error(const std::error_code& error) { return error.message(); }

std::string format_read_skill_file_error(const std::filesystem::path& path, const std::error_code& error) {
    return fmt::format("无法读取技能文件 {}: {}", text::path_to_text_lossy(path), error.message());
}

}  // namespace orvane_lib::db
