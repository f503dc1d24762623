// Taking a skill out of the library while the agents and projects that use it keep working: every
// link deployment that still is a link becomes a real copy of the skill first, then the library
// folder is parked in the hidden backup folder, the rows go in one transaction, and the parked
// folder is deleted only after the commit (or moved back when the transaction fails). When no
// agent or project holds a copy, the library folder is the only local copy: it goes to the kept
// folder beside the library instead. The copies left behind are marked standalone, so no scan
// adopts them into another library skill.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

inline constexpr std::string_view library_remove_prefix = ".orvane-library-remove-";

// Errors: "库记录不存在", the database's text, those of join_library_rel_path, the manifest and the
// content read, the target probe and guard, "目标缺少父目录", those of overwrite_dir_by_swap and
// stage_for_removal. Links already turned into copies stay copies whatever fails later.
std::expected<void, std::string> detach_space_entity(
    db::Connection& c, const std::filesystem::path& library_root, std::string_view owner_user_id,
    std::string_view library_skill_id, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
