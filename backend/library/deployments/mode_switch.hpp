// Turning one deployment from a directory link into a copy or back, in place. A switch never hides
// a problem: a broken or replaced link must be resolved first, and a copy that differs from the
// library must be aligned first. The old target is parked beside itself until the row is updated.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/enums.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

inline constexpr std::string_view switch_stage_prefix = ".orvane-switch-";

// Errors: "库记录不存在", "部署记录不存在", "目标缺少父目录", "目标缺少目录名",
// "软链目标已断裂或被替换，请先完成链接修复处置，再切换为复制", "目标副本与库内容不一致，无法转为链接，请先对齐",
// the rel_path, manifest, probe, guard, path-check, staging, copy and link texts, the database's
// text. A parked old target that cannot be deleted afterwards is only a warning.
std::expected<void, std::string> apply_deployment_mode_switch(
    db::Connection& c, const std::filesystem::path& library_root, std::string_view library_skill_id,
    std::string_view deployment_id, records::DeploymentMode mode, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
