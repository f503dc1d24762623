// The folder primitives every change to a skill folder goes through: the guard against copying a
// folder into itself, the recursive copy, the move with a copy fallback, the in-memory content
// snapshot, the stage-and-swap that restores the old folder when a later step fails, and the
// staging of an entry that is about to be removed so the caller can put it back.
//
// Every rename here refuses to replace what is at its destination (RENAME_NOREPLACE), so no step
// can swallow a folder that appeared in the meantime. The mutating steps go through
// `platform::fs::FsSteps`; tests pass their own steps to make any one of them fail.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/platform/fs.hpp"
#include "backend/records/skill_folder.hpp"

namespace orvane_lib::sync {

// One file of a skill folder held in memory: its manifest path ("/"-separated, relative to the
// folder) and its bytes. `mode` carries the source file's permission bits when the content was
// read from disk, so scripts keep their execute bits through a stage-and-swap; content from
// elsewhere has none and gets a new file's default mode.
struct StagedFileContent {
    std::string path;
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint32_t> mode{};

    bool operator==(const StagedFileContent&) const = default;
};
using ContentSnapshot = std::vector<StagedFileContent>;

// (former path, staged path) pairs, restored from the last to the first.
using RestoreList = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;

inline constexpr std::string_view swap_stage_prefix = ".orvane-copy-";
inline constexpr std::string_view swap_backup_prefix = ".orvane-copy-backup-";

// Refuses two ends that are the same folder or lie inside each other: "源与目标为同一路径 {}，拒绝操作",
// "源 {} 不存在或不可访问: {}", "目标 {} 位于源 {} 内部，拒绝操作以避免无限递归",
// "源 {} 位于目标 {} 内部，拒绝操作以避免误删源". Touches nothing on disk.
std::expected<void, std::string> check_copy_paths(const std::filesystem::path& source,
                                                  const std::filesystem::path& target);

// Copies files and subfolders of `source` into `target` (created; an existing one is merged,
// same-named files overwritten). Links are skipped, never followed; files keep their permission
// bits and modification time. Errors: "无法创建目录 {}: {}", "无法复制 {}: {}", or the bare system
// text of a listing failure. What was copied before a failure stays.
std::expected<void, std::string> copy_dir_recursive(const std::filesystem::path& source,
                                                    const std::filesystem::path& target,
                                                    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Renames `source` to `target`; when the rename fails, copies instead (links carried over as
// links) and deletes the source only after the copy completed. An occupied target is refused:
// "移动目标已存在，拒绝覆盖: {}"; a folder moved below itself is refused before anything is
// written: "目标 {} 位于源 {} 内部，拒绝操作以避免无限递归". Other errors: "无法创建目录 {}: {}" (target's parent),
// those of the copy ("无法复制 {}: {}" also for a link that cannot be re-created), "复制完成但源目录删除失败 {}: {}".
std::expected<void, std::string> move_dir_with_copy_fallback(
    const std::filesystem::path& source, const std::filesystem::path& target,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// "Manifest 包含不安全路径: {}" for a path that could leave the folder it is joined to.
std::expected<void, std::string> check_manifest_path_safe(std::string_view path);

// Reads every manifest file from `root`, in manifest order. Errors: the path check's,
// "无法读取文件 {}: {}".
std::expected<ContentSnapshot, std::string> collect_manifest_file_contents(const std::filesystem::path& root,
                                                                           const records::SkillManifest& manifest);

// Writes the listed files from the snapshot into `stage` (created), without making them durable.
// Errors: "无法创建暂存目录: {}", the path check's, "内容缺少文件: {}", the bare system text of a
// folder or file write.
std::expected<void, std::string> write_manifest_into_stage(
    const std::filesystem::path& stage, const std::vector<records::ManifestFile>& files,
    const ContentSnapshot& snapshot, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Makes the listed files of `stage` and the folders holding their names durable. Errors: the
// path check's, the bare system text of the sync.
std::expected<void, std::string> sync_stage_to_disk(const std::filesystem::path& stage,
                                                    const std::vector<records::ManifestFile>& files,
                                                    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// write_manifest_into_stage, then sync_stage_to_disk: the stage is ready to be renamed into a
// recorded place.
std::expected<void, std::string> materialize_manifest_into_stage(
    const std::filesystem::path& stage, const std::vector<records::ManifestFile>& files,
    const ContentSnapshot& snapshot, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Replaces whatever is at `target` by a folder holding exactly the listed files: written into
// `.orvane-copy-<uuid>` under `stage_parent`, the old entry parked as `.orvane-copy-backup-<uuid>`
// under `backup_parent`, the new folder renamed into place, the parked entry deleted. A failure
// after staging puts the old entry back. Errors: "覆盖暂存失败，已清理临时目录: {}",
// "无法创建覆盖前快照: {}", "覆盖替换失败，已恢复原目录: {}", and, when putting the old entry back
// fails too, "覆盖替换失败: {}；原目录未能恢复，仍在 {}: {}" (never claiming a restore that failed).
std::expected<void, std::string> overwrite_dir_by_swap(
    const std::filesystem::path& target, const std::filesystem::path& stage_parent,
    const std::filesystem::path& backup_parent, const std::vector<records::ManifestFile>& files,
    const ContentSnapshot& snapshot, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// overwrite_dir_by_swap up to the parked entry, which stays for a caller that must record the
// change before the old content may go: `id` names the stage and the backup, and the answer is
// where the old entry was parked (nothing when the target was empty). Errors as above.
std::expected<std::optional<std::filesystem::path>, std::string> swap_dir_keeping_backup(
    const std::filesystem::path& target, const std::filesystem::path& stage_parent,
    const std::filesystem::path& backup_parent, const std::vector<records::ManifestFile>& files,
    const ContentSnapshot& snapshot, std::string_view id,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// overwrite_dir_by_swap beside the target; "目标缺少父目录" without a parent folder.
std::expected<void, std::string> overwrite_copy_or_refuse(
    const std::filesystem::path& target, const records::SkillManifest& manifest, const ContentSnapshot& snapshot,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Moves `target` (a folder, file or link, itself) into `backup_folder` as
// prefix + uuid + "-" + its name, and returns the new path; nothing when target does not exist.
// Errors: "无法读取待删除对象 {}: {}", "目标缺少目录名: {}", "无法创建备份目录 {}: {}",
// "无法暂存待删除对象 {}: {}".
std::expected<std::optional<std::filesystem::path>, std::string> stage_for_removal(
    const std::filesystem::path& target, const std::filesystem::path& backup_folder, std::string_view prefix,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// stage_for_removal with `id` in place of the new UUID, for a caller that records the name first.
std::expected<std::optional<std::filesystem::path>, std::string> stage_for_removal_as(
    const std::filesystem::path& target, const std::filesystem::path& backup_folder, std::string_view prefix,
    std::string_view id, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// stage_for_removal into the target's own parent; "目标缺少父目录: {}" without one.
std::expected<std::optional<std::filesystem::path>, std::string> stage_beside_target(
    const std::filesystem::path& target, std::string_view prefix,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Deletes a staged entry (a link as the link). Errors: "无法读取临时快照 {}: {}" (also when it is
// gone), "无法清理临时快照 {}: {}".
std::expected<void, std::string> remove_temp_snapshot(
    const std::filesystem::path& path, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Moves staged entries back, last pair first; failures are skipped, and an entry is never moved
// over something that now occupies its former place.
void restore_staged_entries(const RestoreList& entries,
                            const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::sync
