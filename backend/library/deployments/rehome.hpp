// Moving an agent deployment onto another library skill where it stands: the new deployment is
// built in a hidden sibling, the current target parked beside it, the new one renamed into place,
// the rows and the device's intents changed in one transaction, and the parked target deleted
// only after the commit. Every failure before the commit puts the old target back.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/db/connection.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/deployment.hpp"
#include "backend/sync/target_probe.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

inline constexpr std::string_view rehome_new_prefix = ".orvane-rehome-new-";
inline constexpr std::string_view rehome_parked_prefix = ".orvane-rehome-";
inline constexpr std::string_view rehome_local_edits_text = "目标副本有本地修改，需确认后才能覆盖";

// What the database step needs, gathered before any folder is touched.
struct DeploymentHomeCommit {
    db::Connection& connection;
    std::string deployed_hash;
    std::string library_skill_id;
    std::string agent_instance_id;
    std::string tool_type;
    std::optional<records::SkillDeploymentRecord> old_row;
    std::string device_key;
    std::optional<std::string> owner_user_id;
};

// Replaces the old row by the new skill's row and records the intents of the replaced skill's
// other owners, in one transaction. Errors: "无法开启归宿对齐事务: {}", "归宿对齐事务提交失败: {}",
// the database's text, "无法写入部署意图: {}", "无法清除部署意图: {}".
std::expected<void, std::string> commit_deployment_home(const DeploymentHomeCommit& commit,
                                                        const std::filesystem::path& target,
                                                        records::DeploymentMode mode,
                                                        const std::optional<std::string>& fallback_reason);

// Errors: "部署目标缺少父目录", "部署目标缺少目录名", the probe's and guard's texts,
// rehome_local_edits_text for a real folder whose content is not what the old row deployed, the
// path checks', the link step's, "替换部署失败: {}" (with "; 无法恢复快照 {}: {}" when the old
// target could not be put back), commit_deployment_home's (with "; 无法清除失败部署，原快照保留: {}"
// or "; 无法恢复快照 {}: {}").
std::expected<void, std::string> rehome_deployment_target(
    const std::filesystem::path& new_library_folder, const std::filesystem::path& target, bool allow_copy_fallback,
    sync::ReplaceAuthority grant, const DeploymentHomeCommit& commit, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Builds the new folder's manifest, announces the target, then rehome_deployment_target.
std::expected<void, std::string> rehome_deployment(db::Connection& c, const std::filesystem::path& new_library_folder,
                                                   std::string_view device_key,
                                                   const std::optional<std::string>& owner_user_id,
                                                   std::string_view library_skill_id, std::string_view target_path,
                                                   std::string_view agent_instance_id, std::string_view tool_type,
                                                   const std::optional<records::SkillDeploymentRecord>& old_row,
                                                   sync::ReplaceAuthority grant, desktop::ThreadPool& pool,
                                                   const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Every agent deployment of the source moved onto the target skill, in creation order; project
// deployments are skipped. Errors: "换主源实体不存在", "换主目标实体不存在", the rel_path and
// database texts, "换主失败 {}: {}" for the first deployment that cannot be moved (earlier ones
// stay moved).
std::expected<records::RehomeSummary, std::string> rehome_deployments_to_skill(
    db::Connection& c, const std::filesystem::path& library_root, std::string_view device_key,
    std::string_view source_id, std::string_view target_id, const std::optional<std::string>& owner_user_id,
    desktop::ThreadPool& pool, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// Acts on this account's pending intents of this device: fulfilled ones are dropped, others are
// rehomed where the guard allows it. The first failure ends the run; earlier rehomes stay.
std::expected<records::DeploymentIntentOutcome, std::string> reconcile_device_deployment_intents(
    db::Connection& c, const std::filesystem::path& library_root, std::string_view device_key,
    std::string_view owner_user_id, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
