/*
 * Switches one deployment between a link to the library folder and a copy of it, keeping disk and
 * database in step. apply_deployment_mode_switch gathers the rows, paths and the current library
 * hash, then hands them to link_to_copy or copy_to_link. Both work in the same order: check the
 * target, park what is there beside it, build the replacement, record the new mode, delete the
 * parked entry. A failure after parking puts the parked entry back, so the parked entry must
 * outlive the database write.
 */
#include "backend/library/mode_switch.hpp"

#include <optional>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/library/deployment_support.hpp"
#include "backend/library/private_folders.hpp"
#include "backend/library/space_paths.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/links.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/try.hpp"
#include "backend/watcher/scan_suppression.hpp"

namespace orvane_lib::library {
namespace {

using records::DeploymentMode;
using std::filesystem::path;

struct SwitchPlace {
    path library_folder;
    std::string library_hash;
    path target;
    PlaceParts parts;
};

std::expected<void, std::string> link_to_copy(db::Connection& c, const records::SkillDeploymentRecord& row,
                                              const SwitchPlace& place, desktop::ThreadPool& pool,
                                              const platform::fs::FsSteps& steps) {
    // A missing target is accepted as well as the expected link. Anything else at the path, such
    // as a link leading elsewhere, is refused before the disk is touched.
    TRY_ASSIGN(occupancy, sync::probe_deploy_target(place.target, place.library_folder));
    if (occupancy != sync::TargetOccupancy::Absent && occupancy != sync::TargetOccupancy::LinkToSource)
        return std::unexpected(std::string("软链目标已断裂或被替换，请先完成链接修复处置，再切换为复制"));
    TRY_ASSIGN(parked, sync::stage_beside_target(place.target, switch_stage_prefix, steps));
    auto copied = place_skill_copy(place.library_folder, place.parts.parent, place.parts.name, pool, steps);
    if (!copied) {
        // parked can be empty, in which case there is nothing to put back.
        if (parked) sync::restore_staged_entries({{place.target, *parked}}, steps);
        return std::unexpected(std::move(copied.error()));
    }
    if (auto w = db::record_deployment_mode_switch(c, row.id, DeploymentMode::Copy, place.library_hash, std::nullopt);
        !w) {
        // The copy already stands at the target, so it has to be removed before the parked entry
        // can return to that path.
        remove_built_and_restore(place.target, std::nullopt, parked, steps);
        return std::unexpected(database_text(w.error()));
    }
    delete_parked_after_commit(parked, steps);
    return {};
}

std::expected<void, std::string> copy_to_link(db::Connection& c, const records::SkillDeploymentRecord& row,
                                              const SwitchPlace& place, desktop::ThreadPool& pool,
                                              const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(copy, sync::build_skill_manifest(place.target, pool));
    // The copy is about to be replaced by a link, so local edits in it would be lost; equal
    // content hashes show that it holds nothing the library lacks.
    if (copy.content_hash != place.library_hash)
        return std::unexpected(std::string("目标副本与库内容不一致，无法转为链接，请先对齐"));
    TRY_ASSIGN(occupancy, sync::probe_deploy_target(place.target, std::nullopt));
    // This guard and the path check come before staging, so a refusal leaves the target as it was.
    TRY(sync::guard_target_replacement(occupancy, sync::ReplaceAuthority::record(DeploymentMode::Copy)));
    TRY(sync::check_copy_paths(place.library_folder, place.target));
    TRY_ASSIGN(parked, sync::stage_beside_target(place.target, switch_stage_prefix, steps));
    auto linked = sync::relink_skill_folder(place.library_folder, place.parts.parent, place.parts.name, false, steps);
    if (!linked) {
        if (parked) sync::restore_staged_entries({{place.target, *parked}}, steps);
        return std::unexpected(std::move(linked.error()));
    }
    // Records the mode that relink_skill_folder reports, which need not be the one the caller
    // asked for.
    if (auto w = db::record_deployment_mode_switch(c, row.id, linked->mode, place.library_hash, std::nullopt); !w) {
        remove_built_and_restore(place.target, place.library_folder, parked, steps);
        return std::unexpected(database_text(w.error()));
    }
    delete_parked_after_commit(parked, steps);
    return {};
}

}  // namespace

std::expected<void, std::string> apply_deployment_mode_switch(db::Connection& c, const path& library_root,
                                                              std::string_view library_skill_id,
                                                              std::string_view deployment_id, DeploymentMode mode,
                                                              desktop::ThreadPool& pool,
                                                              const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(skill, load_skill_or_refuse(c, library_skill_id));
    TRY_ASSIGN(row, load_skill_deployment(c, skill.id, deployment_id));
    // A deployment already in the wanted mode returns before any folder is hashed or any path is
    // suppressed.
    if (row.mode == mode) return {};
    TRY_ASSIGN(library_folder, join_library_rel_path(library_root, skill.rel_path));
    // The folder is hashed as it is now; the hash stored with the skill could be out of date and
    // would then be recorded for the deployment.
    TRY_ASSIGN(manifest, sync::build_skill_manifest(library_folder, pool));
    const path target(row.target_path);
    TRY_ASSIGN(parts, split_place(target));
    // Has to precede the first change at the target, so that the switch's own file events are
    // covered.
    watcher::suppress_scan_events({target});
    const SwitchPlace place{std::move(library_folder), manifest.content_hash, target, std::move(parts)};
    return mode == DeploymentMode::Copy ? link_to_copy(c, row, place, pool, steps)
                                        : copy_to_link(c, row, place, pool, steps);
}

}  // namespace orvane_lib::library
