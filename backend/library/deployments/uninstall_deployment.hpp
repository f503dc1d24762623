// Taking deployed material away: one deployment (its folder or link and its row), or a library
// skill with every deployment, its library folder, attributions and row. What goes is first moved
// under a hidden name, the rows are deleted in one transaction, and only after the commit are the
// hidden items deleted; any failure before the commit moves everything back.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"

namespace orvane_lib::library {

inline constexpr std::string_view uninstall_stage_prefix = ".orvane-uninstall-";
inline constexpr std::string_view library_remove_stage_prefix = ".orvane-library-remove-";

// Errors: "部署记录不存在" (not one of the skill's rows), the probe's and guard's texts,
// "目标缺少父目录: {}", the staging texts, the database's text.
std::expected<void, std::string> uninstall_deployment(
    db::Connection& c, std::string_view library_skill_id, std::string_view deployment_id,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Every target is checked before the first one is moved. Errors: "库记录不存在", the rel_path
// texts, the probe's and guard's texts, "目标缺少父目录: {}", the staging texts (also
// "无法创建备份目录 {}: {}"), the database's text.
std::expected<void, std::string> remove_library_skill(
    db::Connection& c, const std::filesystem::path& library_root, std::string_view library_skill_id,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
