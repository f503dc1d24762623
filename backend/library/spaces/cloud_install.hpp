// Installing one downloaded cloud skill version into the library: where it lands (the owner's
// earlier install of the same cloud skill, a confirmed occupant of its workspace's space, or a new
// space folder), the folder written through staging, the library row and the owner's attribution,
// the cloud listing, and the deployments to the chosen agents and projects.
//
// Every refusal that the user may override reaches the front end with the id of the library skill
// in the way: "install-collision:" for a folder of another owner or a name taken at a target,
// "local-changes:" for a re-install over edits made in the library folder since the installed
// version. The front end asks and repeats with confirm_overwrite; the confirmed re-install keeps
// the edited folder as a download snapshot.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/db/database_state.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/cloud.hpp"
#include "backend/records/cloud_results.hpp"
#include "backend/records/scan.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/sync/folder_ops.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

inline constexpr std::string_view install_collision_prefix = "install-collision:";
inline constexpr std::string_view local_changes_prefix = "local-changes:";

struct CloudInstallRequest {
    std::string owner_user_id;
    std::string directory_name;
    records::SkillManifest manifest;
    std::vector<records::DownloadedSkillFile> files;  // taken over by the install
    std::string cloud_skill_id;
    std::string cloud_version_id;
    std::string workspace_id;
    records::CloudWorkspaceType workspace_type{};
    std::vector<std::string> target_instance_ids{};
    std::vector<std::string> target_project_roots{};
    bool confirm_overwrite = false;
    std::optional<records::CloudSkillListing> listing{};
    std::string device_key{};
    // The open journal row of this run, told the new library folder before it lands.
    std::optional<std::string> journal_id{};
};

// What the deployment step is told about the installed skill.
struct InstallDeployment {
    std::string library_skill_id;
    std::string rel_path;
    std::vector<std::string> target_instance_ids;
    std::vector<std::string> target_project_roots;
    bool confirm_overwrite = false;
    std::string device_key;
    std::string owner_user_id;
};

// Deploys the installed skill to every target: one result per agent target, then one per project
// target; an error fails the install (the skill and its rows stay).
using InstallDeployer = std::function<std::expected<std::vector<records::DeploymentTargetResult>, std::string>(
    db::Connection&, const std::filesystem::path& library_root, const InstallDeployment&,
    const std::vector<records::AgentInstance>& agents)>;

// The deployment engine, with the user's confirmation as the permission to replace what occupies
// a target: what an install without a deployer of its own deploys with.
InstallDeployer default_install_deployer(desktop::ThreadPool& pool);

// The downloaded files as the folder writers take them; the bytes are moved, not copied.
sync::ContentSnapshot take_downloaded_files(std::vector<records::DownloadedSkillFile>&& files);

// `agents` are the detected agents sorted by instance id; `pool` hashes the folder of a
// re-install, which is refused while it holds local changes unless confirmed. An empty `deploy`
// deploys with default_install_deployer. Errors: those of
// validate_downloaded_skill, "技能缺少 SKILL.md", "install-collision:{id}", "local-changes:{id}", the
// database's text, those of the managed update (for a confirmed re-install over local edits),
// those of space_entity_rel_path and stage_into_library, "库记录写入失败，已清理库目录: {}", and
// those of prepare_install_target, record_cloud_install, the listing and the deployer.
std::expected<records::CloudInstallResult, std::string> install_cloud_skill(
    db::Connection& c, const std::filesystem::path& library_root, CloudInstallRequest request,
    const std::vector<records::AgentInstance>& agents, const InstallDeployer& deploy, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// install_cloud_skill_to_library: the download is checked before the database lock is taken, so a
// broken or oversized download never makes other commands wait; then, under the lock, the install
// runs for the detected agents with the default deployer under a journal row of its own, which is
// told the new skill's id. A failed journal write answers the database's message alone.
std::expected<records::CloudInstallResult, std::string> install_cloud_download(
    db::DatabaseState& db, const std::filesystem::path& library_root, CloudInstallRequest request,
    desktop::ThreadPool& pool);

// Rewrites the existing library folder at `rel_path` through staging (the old content comes back
// when the swap fails), or creates it anew when it is missing and its rel_path is a single name or
// lies under ".spaces". Errors: those of join_library_rel_path and the writers, "库实体缺失: {}".
std::expected<void, std::string> prepare_install_target(
    const std::filesystem::path& library_root, std::string_view rel_path, const records::SkillManifest& manifest,
    const sync::ContentSnapshot& snapshot, const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

// The attribution (base = latest = the installed version), then the row's content fields from the
// folder's SKILL.md; each statement commits on its own. Returns the icon the front matter names.
// Errors: the database's text, "库记录不存在".
std::expected<std::optional<std::string>, std::string> record_cloud_install(db::Connection& c,
                                                                            std::string_view library_skill_id,
                                                                            const CloudInstallRequest& request,
                                                                            const std::filesystem::path& folder);

// The listing (fill or replace), then the front matter's icon as the author icon unless the
// stored icon is custom.
std::expected<void, std::string> apply_install_listing(db::Connection& c, std::string_view library_skill_id,
                                                       std::string_view owner_user_id,
                                                       const std::optional<records::CloudSkillListing>& listing,
                                                       bool replace, const std::optional<std::string>& icon);

}  // namespace orvane_lib::library
