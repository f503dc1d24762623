// A library skill's deployment in a project: always a copy in the project's .agents/skills under
// the skill's slug. An existing deployment is only reported, a folder of that name already in the
// project is adopted as it stands, and otherwise the library folder is copied there.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/deployment.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

inline constexpr std::string_view project_target_occupied_text = "项目技能目标被真实文件或外部链接占用，拒绝覆盖";

// The project's skills folder: project root / .agents / skills.
std::filesystem::path project_skills_folder(const std::filesystem::path& project_root);

// A project root must be an absolute path: a relative one would name a folder below whatever the
// process's current folder happens to be. "项目根目录必须是绝对路径: {}" otherwise.
std::expected<void, std::string> check_project_root(std::string_view project_root);

// A slug used as one folder name below a project: "非法 slug: {}" for one that is not a plain segment.
std::expected<void, std::string> check_project_slug(std::string_view slug);

// Errors: "库记录不存在", the rel_path texts, the database's text, those of check_copy_paths and
// probe_deploy_target, project_target_occupied_text, "无法读取项目技能 {}: {}", those of
// place_skill_copy. A copy whose row cannot be written stays without one.
std::expected<records::ProjectDeploymentResult, std::string> ensure_project_deployment(
    db::Connection& c, const std::filesystem::path& library_root, std::string_view library_skill_id,
    std::string_view project_root, std::string_view skills_folder, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
