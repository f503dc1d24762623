/*
 * Puts a library link back at the target of a symlink deployment, either by the user's choice for
 * a replaced link or as a repair. Both entry points first load the skill, row, library digest and
 * current occupancy, and decide from that occupancy whether they may go on. They then share one
 * replacement sequence: park the old entry, link, write the row. What was parked is deleted or
 * kept only after the row is written, since until then it is the way back.
 */
#include "backend/library/deployments/link_resolution.hpp"

#include <optional>

#include <fmt/format.h>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/deployments/deployment_support.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/links.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library {
namespace {

using records::DeploymentMode;
using std::filesystem::path;

// A snapshot taken before anything is changed. The occupancy is the one seen at loading time and
// is not refreshed by the later steps.
struct LinkPlace {
    records::SkillDeploymentRecord row;
    path library_folder;
    std::string library_hash;
    path target;
    sync::TargetOccupancy occupancy{};
};

std::expected<LinkPlace, std::string> load_link_place(db::Connection& c, const path& library_root,
                                                      std::string_view library_skill_id, std::string_view deployment_id,
                                                      std::string_view copy_refusal, desktop::ThreadPool& pool) {
    TRY_ASSIGN(skill, load_skill_or_refuse(c, library_skill_id));
    TRY_ASSIGN(row, load_skill_deployment(c, skill.id, deployment_id));
    // The caller supplies the refusal text because each operation words it differently for a copy
    // deployment.
    if (row.mode != DeploymentMode::Symlink) return std::unexpected(std::string(copy_refusal));
    TRY_ASSIGN(library_folder, join_library_rel_path(library_root, skill.rel_path));
    // A library folder whose manifest cannot be built ends the operation here, before the target
    // is touched. The digest is kept to be recorded with the new link.
    TRY_ASSIGN(manifest, sync::build_skill_manifest(library_folder, pool));
    path target(row.target_path);
    TRY_ASSIGN(occupancy, sync::probe_deploy_target(target, library_folder));
    return LinkPlace{std::move(row), std::move(library_folder), manifest.content_hash, std::move(target), occupancy};
}

// Parks what stands at the place, links the library folder there and records the link; any
// failure up to the row update puts the parked entry back. Answers the parked path.
std::expected<std::optional<path>, std::string> relink_over(db::Connection& c, const LinkPlace& place,
                                                            std::string_view prefix,
                                                            const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(parts, split_place(place.target));
    TRY(sync::check_copy_paths(place.library_folder, place.target));
    // The old entry is moved aside, not deleted, so a failure in linking or in the database can
    // still bring it back.
    TRY_ASSIGN(parked, sync::stage_beside_target(place.target, prefix, steps));
    auto linked = sync::relink_skill_folder(place.library_folder, parts.parent, parts.name, false, steps);
    if (!linked) {
        // The link call failed, so only the parked entry is moved back; there is no built link to
        // remove.
        if (parked) sync::restore_staged_entries({{place.target, *parked}}, steps);
        return std::unexpected(std::move(linked.error()));
    }
    // The mode written is the one the link call reports, not an assumed Symlink.
    if (auto w = db::record_deployment_mode_switch(c, place.row.id, linked->mode, place.library_hash, std::nullopt);
        !w) {
        // The library folder is passed as the expected source so that the probe can recognise the
        // link just built.
        remove_built_and_restore(place.target, place.library_folder, parked, steps);
        return std::unexpected(database_text(w.error()));
    }
    return parked;
}

// Renames the folder set aside under link_discarded_prefix; the one to delete comes back.
std::optional<path> mark_discarded(const std::optional<path>& parked, const platform::fs::FsSteps& steps) {
    if (!parked) return parked;
    const auto name = parked->filename().string();
    // Only the leading prefix is exchanged and the rest of the name stays:
    // ".orvane-link-replaced-x1" becomes ".orvane-link-discarded-x1". A name without that prefix
    // comes back unchanged.
    if (!name.starts_with(link_replaced_stage_prefix)) return parked;
    const path marked = parked->parent_path() /
                        (std::string(link_discarded_prefix) + name.substr(link_replaced_stage_prefix.size()));
    // If the rename fails the entry still has its old name, so that path is returned and the
    // deletion can find it.
    if (!steps.rename_noreplace(*parked, marked)) return parked;
    return marked;
}

}  // namespace

// The preserved path tells the caller where the user's content now is: the target itself when it
// is kept, the hidden sibling when it is set aside, and empty when the library's version was
// chosen.
std::expected<records::LinkReplacedResolution, std::string> apply_link_replaced_resolution(
    db::Connection& c, const path& library_root, std::string_view library_skill_id, std::string_view deployment_id,
    records::LinkReplacedAction action, desktop::ThreadPool& pool, const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(place, load_link_place(c, library_root, library_skill_id, deployment_id,
                                      "只有软链部署支持 link_replaced 处置", pool));
    if (place.occupancy != sync::TargetOccupancy::RealDir && place.occupancy != sync::TargetOccupancy::RealFile)
        return std::unexpected(
            fmt::format("目标当前状态为 {}，不是 link_replaced", sync::occupancy_name(place.occupancy)));

    records::LinkReplacedResolution resolution{place.row.id, place.row.target_path, action, std::nullopt, false};
    // Keeping the target only forgets the deployment. The row is deleted and the folder or file on
    // disk is not touched.
    if (action == records::LinkReplacedAction::KeepTarget) {
        TRY(db::delete_skill_deployment(c, place.row.id));
        resolution.preserved_path = place.row.target_path;
        resolution.deployment_removed = true;
        return resolution;
    }

    // These checks come before anything is moved, so a refusal leaves both the target and its row
    // as they were.
    TRY(split_place(place.target));
    TRY(sync::check_copy_paths(place.library_folder, place.target));
    // The action passed in is the user's decision, so the guard receives confirmed authority here,
    // whereas the repair has only that of its recorded mode.
    TRY(sync::guard_target_replacement(place.occupancy, sync::ReplaceAuthority::confirmed()));
    TRY_ASSIGN(parked, relink_over(c, place, link_replaced_stage_prefix, steps));
    // Marking must wait until the row is written. Done earlier, it would label as discarded an
    // entry that a failed write still has to put back.
    if (action == records::LinkReplacedAction::UseLibrary)
        delete_parked_after_commit(mark_discarded(parked, steps), steps);
    else if (parked) resolution.preserved_path = text::path_to_text_lossy(*parked);
    return resolution;
}

std::expected<records::DeploymentTargetResult, std::string> repair_symlink_deployment(
    db::Connection& c, const path& library_root, std::string_view library_skill_id, std::string_view deployment_id,
    bool confirm_replace, desktop::ThreadPool& pool, const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(place,
               load_link_place(c, library_root, library_skill_id, deployment_id, "只有软链部署支持链接修复", pool));
    records::DeploymentTargetResult result;
    result.target_kind = records::DeploymentScope::AgentGlobal;
    result.target_instance_id = place.row.agent_instance_id;
    result.deployment_id = place.row.id;
    result.target_path = place.row.target_path;
    // Set in advance because failures leave through the error value and not through this result.
    result.success = true;

    switch (place.occupancy) {
        // The link is already right, so only the health is reset. The recorded digest is written
        // back unchanged and the library's current one is not used.
        case sync::TargetOccupancy::LinkToSource:
            TRY(db::update_deployment_health(c, place.row.id, records::DeploymentHealth::Ok, place.row.deployed_hash,
                                             std::nullopt));
            return result;
        // Confirmation matters for this case alone. A missing link is rebuilt without it, and a
        // real folder or file is refused even with it.
        case sync::TargetOccupancy::ForeignLink:
            if (!confirm_replace) return std::unexpected(std::string("目标是外部链接，需确认后才能重建正确链接"));
            break;
        case sync::TargetOccupancy::RealDir:
        case sync::TargetOccupancy::RealFile:
            return std::unexpected(std::string("目标已被真实目录或文件替换，拒绝自动覆盖，请先确认处置"));
        case sync::TargetOccupancy::Absent: break;
    }
    TRY(split_place(place.target));
    TRY(sync::check_copy_paths(place.library_folder, place.target));
    TRY(sync::guard_target_replacement(place.occupancy, sync::ReplaceAuthority::record(DeploymentMode::Symlink)));
    TRY_ASSIGN(parked, relink_over(c, place, link_repair_stage_prefix, steps));
    delete_parked_after_commit(parked, steps);
    // After a rebuild the path is given in display form; the early return above keeps the recorded
    // text.
    result.target_path = text::path_to_display_string(place.target);
    return result;
}

}  // namespace orvane_lib::library
