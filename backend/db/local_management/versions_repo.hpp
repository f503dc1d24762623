// Local version history of skill folders, the database side of a cloud install and of a cloud
// update (each all or nothing), the snapshot rows that pruning reads back, and two message texts
// of the cloud file code.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/records/library.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/records/versions.hpp"

namespace orvane_lib::db {

// The version of `skill_path` whose content is `content_hash`. A stored manifest that does not
// read as a SkillManifest fails as the conversion error of its column.
DbResult<std::optional<records::LocalSkillVersion>> find_local_skill_version(Connection& c, std::string_view skill_path,
                                                                             std::string_view content_hash);
// The existing version of the manifest's folder and content, or a new one numbered "N.0.0" with N
// one above the folder's highest major number. Opens no transaction of its own.
DbResult<records::LocalSkillVersion> record_local_skill_version(Connection& c, const records::SkillManifest& manifest);
// The largest major number among the texts that have one.
std::optional<std::int64_t> max_local_major_version(const std::vector<std::string>& version_nos);
// The signed 64-bit integer before the first "." (optional sign, digits only), or nothing.
std::optional<std::int64_t> parse_semver_major(std::string_view version_no);
// Moves a folder's history to its new path; the number of rows moved.
DbResult<std::int64_t> rename_local_skill_versions_path(Connection& c, std::string_view old_path,
                                                        std::string_view new_path);

// The account's link to the cloud skill as a cloud install or update leaves it: base and latest
// both become `base_version` with the manifest's content digest.
struct CloudAttributionValues {
    std::string owner_user_id;
    std::string cloud_skill_id;
    std::string workspace_id;
    records::CloudWorkspaceType workspace_type{};
    std::string base_version;  // the installed cloud version id
};

struct CloudInstallRecords {
    records::LibrarySkillRecord record;  // the complete new row, with its tags
    records::SkillManifest manifest;     // its contentHash is the base digest
    CloudAttributionValues attribution;
};

struct CloudUpdateRecords {
    std::string library_skill_id;
    // Read from the new content's SKILL.md.
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> version;
    std::optional<std::string> icon;
    records::SkillManifest manifest;  // stored as manifest_json; its contentHash is the installed digest
    CloudAttributionValues attribution;
    // The account's base version and digest before the update.
    std::string previous_version_id;
    std::string previous_content_hash;
    std::string snapshot_id;
    std::filesystem::path library_folder;
    std::filesystem::path snapshot_folder;
};

// Library row with tags and attribution in one transaction; the failing step's message otherwise.
// Must be called with no transaction open.
std::expected<void, std::string> commit_cloud_install_records(Connection& c, const CloudInstallRecords& values);
// Content fields, author icon (a custom icon stays), attribution and an "active" snapshot row in
// one transaction; the failing step's message otherwise. Must be called with no transaction open.
std::expected<void, std::string> commit_cloud_update_records(Connection& c, const CloudUpdateRecords& values);

struct DownloadSnapshotRef {
    std::string id;
    std::string snapshot_path;

    bool operator==(const DownloadSnapshotRef&) const = default;
};

// The active snapshots of `skill_path` after the newest `keep`, newest first; snapshots written
// in the same second are ordered by insertion, so the latest write counts as the newest.
DbResult<std::vector<DownloadSnapshotRef>> list_prunable_download_snapshots(Connection& c, std::string_view skill_path,
                                                                            std::int64_t keep);
DbResult<void> expire_download_snapshot(Connection& c, std::string_view id);

// The message of a file-system error, alone.
std::string format_snapshot_error(const std::error_code& error);
// "无法读取技能文件 {path}: {error}".
std::string format_read_skill_file_error(const std::filesystem::path& path, const std::error_code& error);

}  // namespace orvane_lib::db
