/*
 * Puts a library skill into a project's skills folder and records the deployment, or reports on
 * the one already recorded. ensure_project_deployment looks for a row first and, if there is one,
 * only compares hashes and changes nothing. Without a row it probes the target: a foreign link or
 * a plain file is refused, an existing directory is adopted as it stands, and otherwise a fresh
 * copy is placed. The row is inserted last, once the directory it describes is there.
 */
#include "backend/library/deployments/project_deployment.hpp"

#include <fmt/format.h>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/library/core/private_folders.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/deployments/deployment_health.hpp"
#include "backend/library/deployments/deployment_support.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library {
namespace {

using records::DeploymentHealth;
using std::filesystem::path;

// The deployed hash is the library's recorded one even when an adopted directory holds something
// else. With library A and directory B the row says A, so a later comparison sees the copy as the
// changed side and a pull can take it.
records::SkillDeploymentRecord new_project_row(const records::LibrarySkillRecord& skill, std::string_view project_root,
                                               const path& target, DeploymentHealth health) {
    records::SkillDeploymentRecord row;
    row.id = platform::new_uuid_text();
    row.library_skill_id = skill.id;
    row.target_path = text::path_to_display_string(target);
    row.scope = records::DeploymentScope::Project;
    row.project_id = std::string(project_root);
    row.project_root = std::string(project_root);
    row.mode = records::DeploymentMode::Copy;
    row.deployed_hash = skill.content_hash;
    row.health_status = health;
    const auto now = deployment_time_text();
    row.last_checked_at = now;
    row.created_at = now;
    row.updated_at = now;
    return row;
}

}  // namespace

path project_skills_folder(const path& project_root) { return project_root / ".agents" / "skills"; }

std::expected<void, std::string> check_project_root(std::string_view project_root) {
    // Looks only at the form of the path; whether the folder exists is not checked.
    if (!path(project_root).is_absolute())
        return std::unexpected(fmt::format("项目根目录必须是绝对路径: {}", project_root));
    return {};
}

std::expected<void, std::string> check_project_slug(std::string_view slug) {
    // The slug becomes one path component under the skills folder. An empty one or "." would name
    // that folder itself, ".." or a slash would lead elsewhere, and a NUL would cut the path short
    // in system calls.
    if (slug.empty() || slug == "." || slug == ".." || slug.find('/') != std::string_view::npos ||
        slug.find('\0') != std::string_view::npos)
        return std::unexpected(fmt::format("非法 slug: {}", slug));
    return {};
}

std::expected<records::ProjectDeploymentResult, std::string> ensure_project_deployment(
    db::Connection& c, const path& library_root, std::string_view library_skill_id, std::string_view project_root,
    std::string_view skills_folder, desktop::ThreadPool& pool, const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(skill, load_skill_or_refuse(c, library_skill_id));
    TRY_ASSIGN(library_folder, join_library_rel_path(library_root, skill.rel_path));
    TRY(check_project_slug(skill.slug));
    const path target = path(skills_folder) / skill.slug;

    TRY_ASSIGN(existing, db::find_project_deployment(c, skill.id, project_root));
    if (existing) {
        const auto& row = *existing;
        // Checks the path stored in the row and not the target computed above, so passing a
        // different skills folder does not move an existing deployment. The status is returned
        // without being saved.
        auto manifest = sync::build_skill_manifest(path(row.target_path), pool);
        const auto status = manifest ? copy_health(manifest->content_hash, row.deployed_hash, skill.content_hash)
                                     : DeploymentHealth::TargetMissing;
        return records::ProjectDeploymentResult{row.id, row.target_path, status};
    }

    TRY(sync::check_copy_paths(library_folder, target));
    TRY_ASSIGN(occupancy, sync::probe_deploy_target(target, library_folder));
    if (occupancy == sync::TargetOccupancy::ForeignLink || occupancy == sync::TargetOccupancy::RealFile)
        return std::unexpected(std::string(project_target_occupied_text));

    if (occupancy == sync::TargetOccupancy::RealDir) {
        auto manifest = sync::build_skill_manifest(target, pool);
        if (!manifest)
            return std::unexpected(
                fmt::format("无法读取项目技能 {}: {}", text::path_to_text_lossy(target), manifest.error()));
        // The directory's files are left alone. Any difference from the library's recorded hash,
        // even an older library version, is reported as a local modification.
        const auto health = manifest->content_hash == skill.content_hash ? DeploymentHealth::Ok
                                                                         : DeploymentHealth::LocallyModified;
        auto row = new_project_row(skill, project_root, target, health);
        TRY(db::insert_skill_deployment(c, row));
        return records::ProjectDeploymentResult{row.id, row.target_path, health};
    }

    // No deployment row vouches for whatever stands at the target, so the guard is asked without
    // any authority to replace it.
    TRY(sync::guard_target_replacement(occupancy, sync::ReplaceAuthority::no_record()));
    TRY_ASSIGN(placed, place_skill_copy(library_folder, path(skills_folder), skill.slug, pool, steps));
    auto row = new_project_row(skill, project_root, placed, DeploymentHealth::Ok);
    TRY(db::insert_skill_deployment(c, row));
    return records::ProjectDeploymentResult{row.id, row.target_path, DeploymentHealth::Ok};
}

}  // namespace orvane_lib::library
