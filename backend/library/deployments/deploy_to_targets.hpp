// Deploying a library skill into agents' skill folders (a directory link, else a copy) and into
// projects' .agents/skills folders (always a copy), one result per requested target. A problem
// with one target never stops the others; only a failure that concerns the whole request (the
// skill, its folder, reading its rows, the intent bookkeeping) fails the call.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/deployment.hpp"
#include "backend/records/scan.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

using DeploymentTargetResults = std::vector<records::DeploymentTargetResult>;

// The prefix of an occupant moved aside while a replacing deployment takes its place.
inline constexpr std::string_view deploy_replaced_prefix = ".orvane-deploy-replaced-";

// What a deployment request names: the targets and how to treat what stands there.
struct DeployRequest {
    std::vector<std::string> target_instance_ids;
    std::vector<std::string> target_project_roots;
    bool replace_conflicts = false;
    std::optional<std::string> device_key;     // no intent bookkeeping without one
    std::optional<std::string> owner_user_id;  // the account the deployment is made for
};

// Loads the skill ("库记录不存在" when there is none), then deploy_library_skill_for_install with
// its rel_path. Agent results come first, in request order, then project results.
std::expected<DeploymentTargetResults, std::string> deploy_library_skill_to_targets(
    db::Connection& c, const std::filesystem::path& library_root, std::string_view library_skill_id,
    const DeployRequest& request, const std::vector<records::AgentInstance>& agents, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// The same for a caller that already knows the skill's rel_path (the cloud install).
std::expected<DeploymentTargetResults, std::string> deploy_library_skill_for_install(
    db::Connection& c, std::string_view library_skill_id, const std::filesystem::path& library_root,
    std::string_view rel_path, const DeployRequest& request, const std::vector<records::AgentInstance>& agents,
    desktop::ThreadPool& pool, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// One result per instance id, in order. Fails only for an invalid rel_path, an unreadable row
// and a failed intent transaction (the deployments made stay).
std::expected<DeploymentTargetResults, std::string> deploy_library_skill_to_agents(
    db::Connection& c, std::string_view library_skill_id, const std::filesystem::path& library_root,
    std::string_view rel_path, const DeployRequest& request, const std::vector<records::AgentInstance>& agents,
    desktop::ThreadPool& pool, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Never fails as a whole: every problem is the result's error.
records::DeploymentTargetResult deploy_library_skill_to_project(
    db::Connection& c, const std::filesystem::path& library_root, std::string_view library_skill_id,
    std::string_view project_root, bool replace_conflicts, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// The agent's first skill folder, else its configuration folder's `skills`. Errors:
// "未检测到智能体实例: {}", "智能体 {} 没有可用的技能目录".
std::expected<std::filesystem::path, std::string> resolve_agent_skill_dir(
    const std::vector<records::AgentInstance>& agents, std::string_view instance_id);

// The id of another library skill whose row sits at exactly this target path; none for no row or
// this skill's own row.
std::expected<std::optional<std::string>, std::string> find_conflicting_skill_at_target(
    db::Connection& c, const std::filesystem::path& target, std::string_view library_skill_id);

}  // namespace orvane_lib::library
