// Bringing a project copy and its library folder back in step: pull (the library takes the copy
// when only the copy changed), push (the copy takes the library when only the library changed),
// and the user's choice when both changed. Only the replacements of one side by the other write
// an operation journal row, so that a start after a crash can settle them.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/deployment.hpp"
#include "backend/records/library.hpp"
#include "backend/records/skill_folder.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

inline constexpr std::string_view project_snapshot_prefix = ".orvane-project-snapshot-";
inline constexpr std::string_view divergence_snapshot_prefix = ".orvane-divergence-snapshot-";

enum class DivergenceChoice { KeepTarget, UseLibrary, KeepBoth };

// "keep_target", "use_library", "keep_both"; anything else: "未知分叉处置: {}".
std::expected<DivergenceChoice, std::string> parse_divergence_choice(std::string_view word);

// Errors: "库记录不存在", "该技能尚未关联到该项目", "无法读取项目技能目录 {}: {}",
// "库内容更新于项目副本，请先推送再收回", "项目与库内容均被修改，请使用冲突三选一处理",
// "无法创建收回前快照: {}", "收回失败，已恢复原库目录: {}", "收回记录失败，已恢复原库目录: {}" (or,
// when the library folder could not be put back, "…: {}；原库目录未能恢复，仍在 {}: {}").
std::expected<records::ProjectDeploymentResult, std::string> reclaim_project_copy(
    db::Connection& c, const std::filesystem::path& library_root, std::string_view library_skill_id,
    std::string_view project_root, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Errors: "库记录不存在", "该技能尚未关联到该项目", "项目副本有本地修改或与库内容分叉，禁止推送覆盖，请先处理冲突",
// the manifest, path-check and overwrite texts, the database's text.
std::expected<records::ProjectDeploymentResult, std::string> push_library_to_project_copy(
    db::Connection& c, const std::filesystem::path& library_root, std::string_view library_skill_id,
    std::string_view project_root, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Only for a diverged copy: "当前项目状态不是分叉，无需三选一: {}" otherwise.
std::expected<records::ProjectDeploymentResult, std::string> resolve_project_divergence_choice(
    db::Connection& c, const std::filesystem::path& library_root, std::string_view library_skill_id,
    std::string_view project_root, DivergenceChoice choice, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// The library folder takes the project copy's content ("keep_target").
std::expected<void, std::string> dispose_diverged_project_copy(
    db::Connection& c, const std::filesystem::path& library_root, const records::LibrarySkillRecord& record,
    const std::filesystem::path& project_copy, std::string_view deployment_id, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// The project copy takes the library folder's content ("use_library"); the copy it replaces is
// deleted only after the deployment records the library's content.
std::expected<void, std::string> overwrite_project_copy_from_library(
    db::Connection& c, const std::filesystem::path& library_folder, const std::filesystem::path& project_copy,
    std::string_view deployment_id, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// The library row after it took a project copy's content, and the deployment at that content.
// Display values are never written into the SKILL.md columns.
std::expected<void, std::string> refresh_library_skill_record_after_reclaim(
    db::Connection& c, std::string_view library_skill_id, const std::optional<std::string>& title,
    const std::optional<std::string>& description, const std::optional<std::string>& version,
    const std::optional<std::string>& icon, const records::SkillManifest& manifest, std::string_view deployment_id);

}  // namespace orvane_lib::library
