// Bringing a symlink deployment's target back into order: a link the user replaced by a real
// folder or file is resolved by the user's choice (keep it and forget the deployment, replace it
// by the library link, or replace it and keep it hidden beside the link); a missing or wrong link
// is rebuilt by the repair, which never replaces a real folder or file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/deployment.hpp"
#include "backend/records/enums.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

inline constexpr std::string_view link_replaced_stage_prefix = ".orvane-link-replaced-";
inline constexpr std::string_view link_repair_stage_prefix = ".orvane-link-repair-";
// What a use-library resolution set aside is renamed to this once the link is recorded, before it
// is deleted: a start after a stop in the middle of the deletion knows the user's choice stood.
inline constexpr std::string_view link_discarded_prefix = ".orvane-link-discarded-";

// Errors: "库记录不存在", "部署记录不存在", "只有软链部署支持 link_replaced 处置",
// "目标当前状态为 {}，不是 link_replaced", "目标缺少父目录", "目标缺少目录名", the manifest, probe,
// path-check, guard, staging and link texts, the database's text.
std::expected<records::LinkReplacedResolution, std::string> apply_link_replaced_resolution(
    db::Connection& c, const std::filesystem::path& library_root, std::string_view library_skill_id,
    std::string_view deployment_id, records::LinkReplacedAction action, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Errors: "库记录不存在", "部署记录不存在", "只有软链部署支持链接修复", "目标是外部链接，需确认后才能重建正确链接",
// "目标已被真实目录或文件替换，拒绝自动覆盖，请先确认处置" (whatever `confirm_replace` says), the
// manifest, probe, path-check, guard, staging and link texts, the database's text.
std::expected<records::DeploymentTargetResult, std::string> repair_symlink_deployment(
    db::Connection& c, const std::filesystem::path& library_root, std::string_view library_skill_id,
    std::string_view deployment_id, bool confirm_replace, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
