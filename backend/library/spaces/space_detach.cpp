/*
 * Takes one library skill apart, disk first and database second, so that a failed transaction can
 * be answered by a single rename. detach_space_entity loads the skill and its deployments once,
 * and materialise_links, copy_held_elsewhere and move_library_folder_aside work in turn on that
 * same list. The order carries the result: links can become copies only while the library folder
 * still stands, and the look for real copies must follow, because it decides whether the folder is
 * staged for deletion or kept.
 */
#include "backend/library/spaces/space_detach.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/local_management/scan_state.hpp"
#include "backend/library/core/kept_folders.hpp"
#include "backend/library/core/message_texts.hpp"
#include "backend/library/core/private_folders.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::library {
namespace fs = platform::fs;
using std::filesystem::path;

namespace {

auto detach_log() { return desktop::log::target("orvane_lib::commands::library::cloud"); }
// Replaces every link deployment that still is a link by a real copy of the library folder.
std::expected<void, std::string> materialise_links(const path& folder,
                                                   const std::vector<records::SkillDeploymentRecord>& deployments,
                                                   desktop::ThreadPool& pool, const fs::FsSteps& steps) {
    // Manifest and contents are read once, before the first target changes, and serve every target
    // in the loop. A folder that cannot be read therefore fails here with no link touched.
    TRY_ASSIGN(manifest, sync::build_skill_manifest(folder, pool));
    TRY_ASSIGN(content, sync::collect_manifest_file_contents(folder, manifest));
    for (const auto& d : deployments) {
        if (d.mode != records::DeploymentMode::Symlink) continue;
        const path target(d.target_path);
        TRY_ASSIGN(occupancy, sync::probe_deploy_target(target, folder));
        // Both LinkToSource and ForeignLink are replaced; whatever else the probe reports at the
        // target of a Symlink row is left as it is.
        if (occupancy != sync::TargetOccupancy::LinkToSource && occupancy != sync::TargetOccupancy::ForeignLink)
            continue;
        // A refusal ends the whole detach while the library folder and the rows are still in
        // place.
        TRY(sync::guard_target_replacement(occupancy, sync::ReplaceAuthority::record(d.mode)));
        TRY(sync::overwrite_copy_or_refuse(target, manifest, content, steps));
    }
    return {};
}

// Whether an agent or a project holds a real copy of the skill.
bool copy_held_elsewhere(const std::vector<records::SkillDeploymentRecord>& deployments) {
    // The type is that of the entry itself, so a link still standing at a target does not count:
    // it would break once the library folder leaves.
    return std::any_of(deployments.begin(), deployments.end(), [](const auto& d) {
        auto type = fs::entry_type(path(d.target_path));
        return type && *type == fs::EntryType::Directory;
    });
}

// Parks the library folder for deletion after the commit; when nothing else holds a copy it is
// the only local copy left, and goes to the visible kept folder beside the library instead.
std::expected<std::optional<path>, std::string> move_library_folder_aside(const path& library_root, const path& folder,
                                                                          std::string_view slug, bool held_elsewhere,
                                                                          const fs::FsSteps& steps) {
    // A folder that is already gone takes the staging branch even when no copy exists elsewhere,
    // as there is nothing to keep.
    if (held_elsewhere || !fs::entry_type(folder))
        return sync::stage_for_removal(folder, library_backups_path(library_root), library_remove_prefix, steps);
    auto kept = move_into_kept_folder(folder, library_private_parent(library_root) / "kept", slug, steps);
    if (!kept)
        return std::unexpected(fmt::format("无法保留本地副本 {}: {}", text::path_to_text_lossy(folder),
                                           platform::os_error_text(kept.error())));
    return std::optional<path>(std::move(*kept));
}

}  // namespace

std::expected<void, std::string> detach_space_entity(db::Connection& c, const path& library_root,
                                                     std::string_view owner_user_id, std::string_view library_skill_id,
                                                     desktop::ThreadPool& pool, const fs::FsSteps& steps) {
    TRY_ASSIGN(loaded, db::load_library_skill(c, library_skill_id));
    if (!loaded) return std::unexpected(std::string("库记录不存在"));
    const auto skill = std::move(*loaded);
    TRY_ASSIGN(folder, join_library_rel_path(library_root, skill.rel_path));
    TRY_ASSIGN(deployments, db::list_skill_deployments(c, skill.id));

    // With no folder there is nothing to copy from; the links stay as they are and the rows are
    // still removed.
    if (fs::is_directory_followed(folder)) TRY(materialise_links(folder, deployments, pool, steps));

    // Must follow materialise_links. A skill with two links and no copies gives false before the
    // conversion and true after it, and false would send the folder to the kept place.
    const bool held_elsewhere = copy_held_elsewhere(deployments);
    TRY_ASSIGN(parked, move_library_folder_aside(library_root, folder, skill.slug, held_elsewhere, steps));

    // The copies left behind are the user's own from now on: no later scan may tie them to another
    // library skill of the same content, whose updates would then overwrite them.
    std::vector<std::string> copies;
    for (const auto& d : deployments) copies.push_back(d.target_path);
    // A lambda, so that a TRY inside it returns into `deleted` below instead of leaving the
    // function with the folder still parked.
    const auto delete_rows = [&]() -> db::DbResult<void> {
        TRY_ASSIGN(transaction, db::Transaction::begin(c));
        for (const auto& d : deployments) TRY(db::delete_skill_deployment(c, d.id));
        TRY(db::delete_library_skill(c, skill.id));
        TRY(db::mark_standalone_copies(c, copies));
        return transaction.commit();
    };
    if (auto deleted = delete_rows(); !deleted) {
        // Undoes the parking. The rename never replaces something that has meanwhile appeared at
        // the old place, and the caller gets the database error whether or not it succeeds.
        if (parked && fs::entry_type(*parked)) (void)steps.rename_noreplace(*parked, folder);
        return std::unexpected(db_text(deleted.error()));
    }

    // Without held_elsewhere the parked path may be the kept folder, which must survive the
    // detach.
    if (parked && held_elsewhere) {
        if (auto removed = sync::remove_temp_snapshot(*parked, steps); !removed)
            detach_log()->warn("清理工作副本暂存备份失败（将保留隐藏备份）: {}", removed.error());
    }
    (void)remove_index_claims(library_root, skill.rel_path, owner_user_id);
    return {};
}

}  // namespace orvane_lib::library
