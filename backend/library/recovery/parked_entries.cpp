// The settlement of what stopped runs parked or built beside deployment places.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/deployments/link_resolution.hpp"
#include "backend/library/deployments/rehome.hpp"
#include "backend/library/recovery/interrupted_operations.hpp"
#include "backend/library/recovery/recovery.hpp"
#include "backend/library/spaces/space_placement.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/path_key.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/try.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;
using std::filesystem::path;
using namespace recovery;

constexpr std::size_t kUuidLength = 36;
constexpr std::string_view kHiddenPrefix = ".orvane-";
constexpr std::string_view kUninstallPrefix = ".orvane-uninstall-";

enum class Parked { DeployReplaced, Switch, Ingest, Uninstall, LinkReplaced, LinkDiscarded, LinkRepair, Rehome };

// The kind of a parked entry and the name of the place it came from.
std::optional<std::pair<Parked, std::string>> parked_entry(const std::string& name) {
    static constexpr std::pair<std::string_view, Parked> kinds[] = {
        {".orvane-deploy-replaced-", Parked::DeployReplaced},
        {".orvane-switch-", Parked::Switch},
        {".orvane-ingest-", Parked::Ingest},
        {kUninstallPrefix, Parked::Uninstall},
        {link_replaced_stage_prefix, Parked::LinkReplaced},
        {link_repair_stage_prefix, Parked::LinkRepair},
        {link_discarded_prefix, Parked::LinkDiscarded},
        {rehome_parked_prefix, Parked::Rehome},
    };
    for (const auto& [prefix, kind] : kinds) {
        if (!name.starts_with(prefix)) continue;
        const std::size_t dash = prefix.size() + kUuidLength;
        if (name.size() <= dash + 1 || name[dash] != '-') return std::nullopt;
        return std::pair{kind, name.substr(dash + 1)};
    }
    return std::nullopt;
}

bool is_copy_stage(const std::string& name) {
    return name.starts_with(sync::swap_stage_prefix) && !name.starts_with(sync::swap_backup_prefix) &&
           name.size() == sync::swap_stage_prefix.size() + kUuidLength;
}

// Whether every file of `folder` is held by a recorded library folder.
db::DbResult<bool> held_by_a_library_folder(db::Connection& c, const path& library_root, const path& folder) {
    TRY_ASSIGN(stmt, c.prepare("SELECT rel_path FROM library_skills"));
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        TRY_ASSIGN(rel_path, stmt.get<std::string>(0));
        if (auto joined = join_library_rel_path(library_root, rel_path); joined && held_by(folder, *joined))
            return true;
    }
    return false;
}

// Whether the run that parked the entry committed.
// Whether the last link-replaced resolution of the deployment was stopped by the end of the
// process (the start has closed it as interrupted). Only then is a folder it set aside known to be
// the one standing at the place before; a kept-both folder of a finished run stays where it is.
db::DbResult<bool> resolution_interrupted(db::Connection& c, const std::optional<PlaceRow>& at_place) {
    if (!at_place) return false;
    TRY_ASSIGN(last, c.query_optional_value<std::optional<std::string>>(
                         "SELECT last_error FROM library_operations WHERE operation_type = ?1 AND source_path = ?2 "
                         "ORDER BY created_at DESC, rowid DESC LIMIT 1",
                         db::LibraryOperationKind::LibraryLinkReplacedResolution, at_place->row.id));
    return last && *last && (*last)->starts_with(kInterruptedText);
}

bool committed(Parked kind, const std::optional<PlaceRow>& at_place, const path& place) {
    // A removal commits by deleting the place's row.
    if (kind == Parked::Uninstall) return !at_place;
    if (!at_place) return false;
    // A rehome commits by giving the place's row to the skill whose content now stands there.
    if (kind == Parked::Rehome) {
        if (!at_place->library_folder) return false;
        auto occupancy = sync::probe_deploy_target(place, *at_place->library_folder);
        if (!occupancy) return false;
        if (*occupancy == sync::TargetOccupancy::LinkToSource) return true;
        return *occupancy == sync::TargetOccupancy::RealDir && held_by(place, *at_place->library_folder) &&
               held_by(*at_place->library_folder, place);
    }
    if (kind != Parked::Switch) return true;
    auto occupancy = sync::probe_deploy_target(place, at_place->library_folder);
    if (!occupancy) return false;
    if (at_place->row.mode == records::DeploymentMode::Copy) return *occupancy == sync::TargetOccupancy::RealDir;
    return *occupancy == sync::TargetOccupancy::LinkToSource;
}

// Recorded places in `folder` where nothing stands.
db::DbResult<std::vector<path>> empty_places_in(db::Connection& c, const path& folder) {
    TRY_ASSIGN(stmt, c.prepare("SELECT target_path FROM skill_deployments"));
    std::vector<path> places;
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        TRY_ASSIGN(target, stmt.get<std::string>(0));
        const path place(target);
        const auto parent = fs::parent_of(place);
        if (parent && fs::same_path(*parent, folder) && !present(place)) places.push_back(place);
    }
    return places;
}

// Whether `backup` holds exactly what the program deployed at a recorded place in `folder` (its
// content hash is that row's deployed hash): a copy nobody edited, which the overwrite was asked
// to replace and which a finished run would have removed.
db::DbResult<bool> holds_a_deployed_copy(db::Connection& c, const path& folder, const path& backup) {
    std::optional<std::string> hash;
    TRY_ASSIGN(stmt, c.prepare("SELECT target_path, deployed_hash FROM skill_deployments"));
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        TRY_ASSIGN(target, stmt.get<std::string>(0));
        TRY_ASSIGN(deployed, stmt.get<std::string>(1));
        const auto parent = fs::parent_of(path(target));
        if (!parent || !fs::same_path(*parent, folder)) continue;
        if (!hash) {
            desktop::ThreadPool pool("settle", 1);
            auto manifest = sync::build_skill_manifest(backup, pool);
            if (!manifest) return false;
            hash = manifest->content_hash;
        }
        if (*hash == deployed) return true;
    }
    return false;
}

// The backup of a swap (`.orvane-copy-backup-` and the UUID of its stage). Before the swap (the
// stage is still there) the place is empty and the backup is what stood there: it goes back when
// exactly one recorded place in the folder is empty. After the swap a backed-up link goes; a
// backed-up folder stays, as the only copy of what it held.
db::DbResult<bool> settle_swap_backup(db::Connection& c, const path& folder, const std::string& name,
                                      const fs::FsSteps& steps) {
    const path backup = folder / name;
    const path stage = folder / (std::string(sync::swap_stage_prefix) + name.substr(sync::swap_backup_prefix.size()));
    if (present(stage)) {
        TRY_ASSIGN(places, empty_places_in(c, folder));
        if (places.size() == 1 && steps.rename_noreplace(backup, places.front())) return true;
        logger()->warn("中断的覆盖留下的原目录保留在 {}", shown(backup));
        return false;
    }
    if (fs::is_link(backup)) return static_cast<bool>(steps.remove_entry(backup));
    TRY_ASSIGN(pristine, holds_a_deployed_copy(c, folder, backup));
    if (pristine) return static_cast<bool>(steps.remove_all(backup));
    logger()->warn("中断的覆盖留下的原目录保留在 {}", shown(backup));
    return false;
}

// Stages and links a stopped run built beside a place, which hold nothing of the user's.
// Answers nothing when `name` is none of them.
db::DbResult<std::optional<bool>> settle_built_entry(db::Connection& c, const path& library_root, const path& item,
                                                     const std::string& name, const fs::FsSteps& steps) {
    if (is_copy_stage(name)) {
        TRY_ASSIGN(copy_of_library, held_by_a_library_folder(c, library_root, item));
        if (!copy_of_library) logger()->warn("中断的复制留下的暂存目录保留在 {}", shown(item));
        return std::optional<bool>(copy_of_library && static_cast<bool>(steps.remove_all(item)));
    }
    // A link a relocation made before renaming it over a deployment's link.
    if (name.starts_with(relocate_relink_prefix))
        return std::optional<bool>(fs::is_link(item) && static_cast<bool>(steps.remove_entry(item)));
    // What a rehome built before moving it into place: a link, or a copy of a library folder.
    if (name.starts_with(rehome_new_prefix)) {
        if (fs::is_link(item)) return std::optional<bool>(static_cast<bool>(steps.remove_entry(item)));
        TRY_ASSIGN(copy_of_library, held_by_a_library_folder(c, library_root, item));
        return std::optional<bool>(copy_of_library && static_cast<bool>(steps.remove_all(item)));
    }
    return std::optional<bool>();
}

// One entry of a folder beside deployment places; whether it was settled.
db::DbResult<bool> settle_entry(db::Connection& c, const path& library_root, const path& folder,
                                const std::string& name, const fs::FsSteps& steps) {
    const path item = folder / name;
    TRY_ASSIGN(built, settle_built_entry(c, library_root, item, name, steps));
    if (built) return *built;
    // The uninstall of a scanned skill stages it under the prefix and a UUID alone: no row stands
    // for it, and the user asked for it to go, so a stop after the staging finishes the removal.
    if (name.starts_with(kUninstallPrefix) && name.size() == kUninstallPrefix.size() + kUuidLength)
        return static_cast<bool>(steps.remove_all(item));
    const auto parked = parked_entry(name);
    if (!parked) return false;
    const path place = folder / parked->second;
    TRY_ASSIGN(at_place, row_at(c, library_root, place));
    // A repair parks only the link it replaces: whatever the run reached, it can go.
    if (parked->first == Parked::LinkRepair) return fs::is_link(item) && static_cast<bool>(steps.remove_entry(item));
    // Renamed so only after the user's choice to drop it was recorded.
    if (parked->first == Parked::LinkDiscarded) return static_cast<bool>(steps.remove_all(item));
    if (parked->first == Parked::LinkReplaced) {
        TRY_ASSIGN(interrupted, resolution_interrupted(c, at_place));
        if (!interrupted) return false;
    } else if (committed(parked->first, at_place, place)) {
        return static_cast<bool>(steps.remove_all(item));
    }
    // A removal builds nothing at the place: whatever stands there now (a link too) came later,
    // from a deploy or the user, and stays; the removed entry waits beside it.
    if (parked->first == Parked::Uninstall && present(place)) {
        logger()->warn("中断的操作留下的原目录保留在 {}：原位置已被占用", shown(item));
        return false;
    }
    if (!clear_built(place, at_place ? at_place->library_folder : std::nullopt, steps)) {
        logger()->warn("中断的操作留下的原目录保留在 {}：原位置已被占用", shown(item));
        return false;
    }
    if (auto moved = steps.rename_noreplace(item, place); !moved) {
        logger()->warn("中断的操作留下的原目录保留在 {}: {}", shown(item), platform::os_error_text(moved.error()));
        return false;
    }
    return true;
}

db::DbResult<std::size_t> settle_folder(db::Connection& c, const path& library_root, const path& folder,
                                        const fs::FsSteps& steps) {
    auto listing = fs::list_dir(folder);
    if (!listing) return std::size_t{0};
    std::size_t settled = 0;
    // Backups first: whether a swap happened is told by its stage, which the loop below removes.
    for (const auto& entry : listing->entries) {
        if (!entry.name.starts_with(sync::swap_backup_prefix) ||
            entry.name.size() != sync::swap_backup_prefix.size() + kUuidLength)
            continue;
        TRY_ASSIGN(done, settle_swap_backup(c, folder, entry.name, steps));
        if (done) ++settled;
    }
    // Everything a run parks or builds beside a place carries the program's hidden prefix; the
    // skills themselves (thousands in one folder) are passed over without a look.
    for (const auto& entry : listing->entries) {
        if (!entry.name.starts_with(kHiddenPrefix)) continue;
        TRY_ASSIGN(done, settle_entry(c, library_root, folder, entry.name, steps));
        if (done) ++settled;
    }
    return settled;
}

}  // namespace

std::expected<std::size_t, std::string> settle_parked_entries(db::Connection& c, const path& library_root,
                                                              const std::vector<records::AgentInstance>& agents,
                                                              const fs::FsSteps& steps) {
    std::vector<path> folders;
    std::unordered_set<std::string> seen;
    const auto add = [&](std::string key) {
        if (!key.empty() && seen.insert(key).second) folders.emplace_back(std::move(key));
    };
    for (const auto& agent : agents)
        for (const auto& dir : agent.skill_dirs) add(fs::path_key(dir));
    TRY_ASSIGN(targets, c.prepare("SELECT target_path FROM skill_deployments"));
    for (;;) {
        TRY_ASSIGN(has_row, targets.step());
        if (!has_row) break;
        TRY_ASSIGN(target, targets.get<std::string>(0));
        add(fs::parent_key(target));
    }
    std::size_t settled = 0;
    for (const auto& folder : folders) {
        TRY_ASSIGN(done, settle_folder(c, library_root, folder, steps));
        settled += done;
    }
    return settled;
}

std::size_t remove_stale_copy_stages(const path& folder, const path& library_folder, const fs::FsSteps& steps) {
    auto listing = fs::list_dir(folder);
    if (!listing) return 0;
    std::size_t removed = 0;
    for (const auto& entry : listing->entries) {
        const path item = folder / entry.name;
        if (is_copy_stage(entry.name) && held_by(item, library_folder) && steps.remove_all(item)) ++removed;
    }
    return removed;
}

}  // namespace orvane_lib::library
