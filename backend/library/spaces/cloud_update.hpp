// Moving a library skill that came from the cloud to a newer downloaded version: the old folder is
// kept as a download snapshot (the newest 20 per folder), the new files take its place through
// staging, the row, the author icon, the owner's attribution and the snapshot row are committed
// together, and the skill's copy deployments follow where that is safe. Any failure before the
// commit puts the old folder back; the texts say "已恢复" only when that move back worked.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/db/database_state.hpp"
#include "backend/library/core/journalled_operation.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/cloud.hpp"
#include "backend/records/enums.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/sync/folder_ops.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

inline constexpr std::int64_t kDownloadSnapshotsKept = 20;
inline constexpr std::string_view library_snapshot_prefix = ".orvane-lib-snapshot-";

struct CloudUpdateRequest {
    std::string owner_user_id;
    std::string library_skill_id;
    records::SkillManifest manifest;                  // already checked against the files
    std::vector<records::DownloadedSkillFile> files;  // taken over by the update
    std::string cloud_version_id;
    bool force = false;  // update over local changes
    // The open journal row of this run, told the library folder and its snapshot before the move.
    std::optional<std::string> journal_id{};
};

// Errors: "库记录不存在", "库记录无云端身份，无法执行云端更新", "本地库内容已修改，需先处理冲突，未执行更新",
// the path texts, "无法创建更新前快照: {}", "更新失败，已恢复原库目录: {}", "更新落位到非预期目录 {}，已恢复原库目录",
// "更新记录失败，已恢复原库目录: {}" (each with "；原库目录未能恢复，仍在 {}: {}" instead when the old
// folder could not be moved back), and the database's text when the deployments cannot be listed
// after the commit. A failed snapshot prune after the commit is only logged.
std::expected<void, std::string> update_cloud_skill_in_library(
    db::Connection& c, const std::filesystem::path& library_root, CloudUpdateRequest request, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// The journal row of a managed update, closed when the database has committed it.
JournalledOperation cloud_update_operation(const CloudUpdateRequest& request);

// update_managed_cloud_skill: the download is checked before the database lock is taken, so a
// broken or oversized download never makes other commands wait; then, under the lock, the update
// runs under a journal row of its own. A failed journal write answers the database's message alone.
std::expected<void, std::string> update_cloud_download(db::DatabaseState& db, const std::filesystem::path& library_root,
                                                       CloudUpdateRequest request, desktop::ThreadPool& pool);

// The same with the new files already in the form the folder writers take; `request.files` is not
// read.
std::expected<void, std::string> update_cloud_skill_content(
    db::Connection& c, const std::filesystem::path& library_root, const CloudUpdateRequest& request,
    const sync::ContentSnapshot& content, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Deletes the folders of the active snapshots of `skill_path` beyond the newest `keep` and marks
// their rows expired (equal times: the later row counts as newer). The first failure ends it.
std::expected<void, std::string> prune_download_snapshots(
    db::Connection& c, std::string_view skill_path, std::int64_t keep,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// The health of a copy from its deployed digest, its current digest (none when it cannot be read)
// and the library's digest.
records::DeploymentHealth classify_copy_health(std::string_view deployed_hash,
                                               const std::optional<std::string>& current_hash,
                                               std::string_view library_hash);

}  // namespace orvane_lib::library
