// The library's private folders beside the library root (`.orvane-staging`, `.orvane-backups`,
// `.orvane-snapshots`, in the root's parent folder, or in the root itself when it has none) and
// the library-level writes built on the folder primitives: a new library folder appears only by
// one rename out of the staging folder, an existing one is replaced by stage-and-swap, a skill is
// written out as a real folder copy, and staging left behind by a crash is swept at start.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/platform/fs.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/sync/folder_ops.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

inline constexpr std::string_view library_staging_dir_name = ".orvane-staging";
inline constexpr std::string_view library_backups_dir_name = ".orvane-backups";
inline constexpr std::string_view library_snapshots_dir_name = ".orvane-snapshots";

// The folder that holds the private folders: the root's parent, or the root without one.
std::filesystem::path library_private_parent(const std::filesystem::path& library_root);
// library_private_parent joined with `.orvane-staging`. Nothing is created.
std::filesystem::path library_staging_dir(const std::filesystem::path& library_root);

// Writes the snapshot's listed files into a fresh staging folder and renames it to the new
// library folder at `rel_path`, which must not exist yet. Returns the new folder under the
// canonical root. Errors: "无法创建库目录 {}: {}", "无法解析库目录: {}", those of
// join_library_rel_path, "无法创建落位目录 {}: {}", "库目录已存在: {}", "无法创建暂存目录 {}: {}",
// "落库暂存失败，已清理: {}", "落库替换失败: {}".
std::expected<std::filesystem::path, std::string> stage_into_library(
    const std::filesystem::path& library_root, std::string_view rel_path, const records::SkillManifest& manifest,
    const sync::ContentSnapshot& snapshot, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Replaces the existing library folder at `rel_path` by the snapshot's files, staging in
// `.orvane-staging` and parking the old folder in `.orvane-backups`. Errors: those of
// join_library_rel_path, "无法创建库私有目录 {}: {}", those of overwrite_dir_by_swap.
std::expected<void, std::string> swap_manifest_into_library_folder(
    const std::filesystem::path& library_root, std::string_view rel_path, const records::SkillManifest& manifest,
    const sync::ContentSnapshot& snapshot, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Puts a real copy of the skill folder `source` at destination/name, replacing what is there by
// stage-and-swap beside it; the whole content is read into memory before anything is written.
// The manifest is hashed on `pool`. Returns the target path. Errors: those of build_skill_manifest and
// collect_manifest_file_contents, "无法创建目标目录 {}: {}", "无法解析目标目录: {}", those of
// check_copy_paths, "目标缺少父目录", those of overwrite_dir_by_swap.
std::expected<std::filesystem::path, std::string> place_skill_copy(
    const std::filesystem::path& source, const std::filesystem::path& destination, std::string_view name,
    desktop::ThreadPool& pool, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Deletes every entry of the staging folder (a link as the link) and returns how many. No staging
// folder: 0. Errors: "无法扫描暂存目录 {}: {}", the bare system text of an unreadable entry,
// "无法读取暂存目录 {}: {}", "无法清理暂存目录 {}: {}"; the first ends the sweep.
std::expected<std::size_t, std::string> clean_library_staging(
    const std::filesystem::path& library_root, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
