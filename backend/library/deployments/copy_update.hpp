// Bringing a deployed copy up to the library's content without losing what the user keeps inside
// it beyond the skill's own files: dependency caches, virtual environments, build output and the
// like (every entry the manifest walk passes over) move into the new folder before it takes the
// old one's place, and move back if the swap fails.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/platform/fs.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/sync/folder_ops.hpp"

namespace orvane_lib::library {

// The entries below `folder` that a manifest of it would not list under their own path, as
// "/"-separated paths relative to it: folders with ignored or agent-home names (whole), files with
// ignored names, links, and anything that is neither file, folder nor link. Real subfolders are
// walked; links are never followed.
std::vector<std::string> entries_outside_manifest(const std::filesystem::path& folder);

// overwrite_dir_by_swap beside `target` (a real folder), carrying the entries of
// entries_outside_manifest over into the new folder. Errors: "目标缺少父目录",
// "覆盖暂存失败，已清理临时目录: {}", "无法保留清单外条目 {}: {}" (nothing changed),
// "无法创建覆盖前快照: {}", "覆盖替换失败，已恢复原目录: {}", and, when the old folder or its kept
// entries cannot be put back, "覆盖替换失败: {}；原目录未能恢复，仍在 {}: {}".
std::expected<void, std::string> update_copy_keeping_unlisted(
    const std::filesystem::path& target, const std::vector<records::ManifestFile>& files,
    const sync::ContentSnapshot& snapshot, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
