// Plain copies of one skill folder into other agents' skill folders and into projects'
// .agents/skills folders. Nothing is recorded: the library is not involved and the copies are not
// tracked afterwards. Each target stands alone, so one answer reports copies and failures side by
// side.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backend/platform/fs.hpp"
#include "backend/records/library.hpp"
#include "backend/records/scan.hpp"

namespace orvane_lib::library {

// The canonical form of a source the user picked, after refusing anything but a real folder
// (a directory link is refused, judged without following it) holding a regular file SKILL.md.
// Errors: "无法读取技能目录 {}: {}", "无法读取技能目录: {}", "复制源必须是含 SKILL.md 的普通技能目录".
std::expected<std::filesystem::path, std::string> check_copy_source(std::string_view source_path);

// Copies `canonical_source` to the first skill folder of each named agent, then to each project's
// .agents/skills (created when missing; never one inside the library). Per-target failures are
// listed in `errors`; only when nothing was copied and something failed does the whole call fail,
// with every message joined by "；".
std::expected<records::CopyToAgentsResult, std::string> copy_skill_folder_to_targets(
    const std::filesystem::path& canonical_source, const std::vector<std::string>& agent_instance_ids,
    const std::vector<std::string>& project_roots, const std::vector<records::AgentInstance>& agents,
    const std::filesystem::path& library_root, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Copies `source` as a new folder of the same name inside `target_folder`, never over anything
// already there. Returns the new folder's path as text. Errors: "技能目录名无效",
// "目标已存在同名技能: {}", those of check_copy_paths and copy_dir_recursive.
std::expected<std::string, std::string> copy_skill_tree_into(
    const std::filesystem::path& source, const std::filesystem::path& target_folder,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
