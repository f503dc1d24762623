#include "backend/library/recovery/interrupted_operations.hpp"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "backend/db/local_management/audit_trail.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/library/deployments/link_resolution.hpp"
#include "backend/library/deployments/rehome.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/spaces/space_placement.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/path_key.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "desktop/logging.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;
using std::filesystem::path;

auto logger() { return desktop::log::target("orvane_lib::library::interrupted"); }
std::string shown(const path& p) { return text::path_to_text_lossy(p); }

struct OpenRow {
    std::string id;
    db::LibraryOperationKind kind{};
    std::optional<std::string> source_path;
    std::optional<std::string> target_path;
    std::optional<std::string> snapshot_path;
    std::optional<std::string> library_skill_id;
    std::optional<std::string> source_hash;
    std::optional<std::string> target_hash;
};

// What a row's check found: whether the change was whole, and the repair made when it was not.
struct Verdict {
    bool whole = false;
    std::optional<std::string> library_skill_id;  // the row an ingest created, when whole
    std::optional<std::string> repair;            // what was put back, said after kInterruptedText
};

db::DbResult<std::vector<OpenRow>> open_rows(db::Connection& c) {
    TRY_ASSIGN(
        stmt,
        c.prepare(
            "SELECT id, operation_type, source_path, target_path, snapshot_path, "
            "library_skill_id, source_hash, target_hash FROM library_operations WHERE status = 'pending' ORDER BY created_at, rowid"));
    std::vector<OpenRow> rows;
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        OpenRow row;
        TRY_ASSIGN(id, stmt.get<std::string>(0));
        row.id = std::move(id);
        // A kind this build does not know is still closed, as an interrupted run.
        if (auto kind = stmt.get<db::LibraryOperationKind>(1)) row.kind = *kind;
        else row.kind = db::LibraryOperationKind::LibraryDeploy;
        TRY_ASSIGN(source, stmt.get<std::optional<std::string>>(2));
        TRY_ASSIGN(target, stmt.get<std::optional<std::string>>(3));
        TRY_ASSIGN(snapshot, stmt.get<std::optional<std::string>>(4));
        row.source_path = std::move(source);
        row.target_path = std::move(target);
        row.snapshot_path = std::move(snapshot);
        TRY_ASSIGN(skill, stmt.get<std::optional<std::string>>(5));
        TRY_ASSIGN(hash, stmt.get<std::optional<std::string>>(6));
        row.library_skill_id = std::move(skill);
        row.source_hash = std::move(hash);
        TRY_ASSIGN(replaced_hash, stmt.get<std::optional<std::string>>(7));
        row.target_hash = std::move(replaced_hash);
        rows.push_back(std::move(row));
    }
    return rows;
}

bool present(const path& p) { return static_cast<bool>(fs::entry_type(p)); }

// Every file and link of `copy` is at the same place under `original` with the same content, so
// `copy` can go without losing anything. Anything unreadable counts as a difference.
bool held_by(const path& copy, const path& original) {
    auto listing = fs::list_dir(copy);
    if (!listing || listing->read_error) return false;
    for (const auto& entry : listing->entries) {
        const path from = copy / entry.name;
        const path to = original / entry.name;
        auto other = fs::entry_type(to);
        if (!other || *other != entry.type) return false;
        if (entry.type == fs::EntryType::Directory) {
            if (!held_by(from, to)) return false;
        } else if (entry.type == fs::EntryType::Link) {
            auto a = fs::read_link(from);
            auto b = fs::read_link(to);
            if (!a || !b || *a != *b) return false;
        } else {
            auto a = fs::read_file(from);
            auto b = fs::read_file(to);
            if (!a || !b || *a != *b) return false;
        }
    }
    return true;
}

// The library row whose folder is `folder`, if any.
db::DbResult<std::optional<std::string>> library_row_at(db::Connection& c, const path& library_root,
                                                        const path& folder) {
    TRY_ASSIGN(stmt, c.prepare("SELECT id, rel_path FROM library_skills"));
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        TRY_ASSIGN(id, stmt.get<std::string>(0));
        TRY_ASSIGN(rel_path, stmt.get<std::string>(1));
        auto joined = join_library_rel_path(library_root, rel_path);
        if (joined && fs::same_path(*joined, folder)) return std::optional<std::string>(std::move(id));
    }
    return std::optional<std::string>();
}

// An ingest is whole once its library row exists. Before that, the first folder went to the
// library place and (for an agent place) a link may stand where it was: the link goes and the
// folder moves back; when the original is still at its place the library copy is the spare.
db::DbResult<Verdict> check_ingest(db::Connection& c, const path& library_root, const OpenRow& row,
                                   const fs::FsSteps& steps) {
    Verdict verdict;
    if (!row.target_path || !row.source_path) return verdict;
    const path library_folder(*row.target_path);
    const path place(*row.source_path);
    TRY_ASSIGN(owner, library_row_at(c, library_root, library_folder));
    if (owner) {
        verdict.whole = true;
        verdict.library_skill_id = std::move(owner);
        return verdict;
    }
    if (!present(library_folder)) return verdict;
    auto occupancy = sync::probe_deploy_target(place, library_folder);
    if (!occupancy) {
        logger()->warn("中断的入库留下的库目录保留在 {}: {}", shown(library_folder), occupancy.error());
        return verdict;
    }
    switch (*occupancy) {
        case sync::TargetOccupancy::RealDir:
            // A move by copying that stopped while deleting the original leaves both halves.
            if (!held_by(library_folder, place)) {
                logger()->warn("中断的入库留下的库目录保留在 {}：原位置的目录与其不同", shown(library_folder));
                return verdict;
            }
            if (auto removed = steps.remove_all(library_folder); !removed) {
                logger()->warn("无法清理中断入库的库副本 {}: {}", shown(library_folder),
                               platform::os_error_text(removed.error()));
                return verdict;
            }
            verdict.repair = "已清理库副本，原目录仍在原位置";
            return verdict;
        case sync::TargetOccupancy::LinkToSource:
            if (auto removed = sync::remove_deploy_target(place, *occupancy, steps); !removed) {
                logger()->warn("中断的入库留下的库目录保留在 {}: {}", shown(library_folder), removed.error());
                return verdict;
            }
            [[fallthrough]];
        case sync::TargetOccupancy::Absent:
            if (auto moved = sync::move_dir_with_copy_fallback(library_folder, place, steps); !moved) {
                logger()->warn("中断的入库留下的库目录保留在 {}: {}", shown(library_folder), moved.error());
                return verdict;
            }
            verdict.repair = "已恢复原目录";
            return verdict;
        default:
            logger()->warn("中断的入库留下的库目录保留在 {}：原位置已被占用", shown(library_folder));
            return verdict;
    }
}

// The old library folder back from its snapshot, over whatever landed in its place.
Verdict restore_snapshot(const path& folder, const path& snapshot, const fs::FsSteps& steps) {
    Verdict verdict;
    if (!present(snapshot)) return verdict;
    if (present(folder)) {
        if (auto removed = steps.remove_all(folder); !removed) {
            logger()->warn("中断的操作：原库目录保留在快照 {}: {}", shown(snapshot),
                           platform::os_error_text(removed.error()));
            return verdict;
        }
    }
    if (auto moved = steps.rename_noreplace(snapshot, folder); !moved) {
        logger()->warn("中断的操作：原库目录保留在快照 {}: {}", shown(snapshot),
                       platform::os_error_text(moved.error()));
        return verdict;
    }
    verdict.repair = "已恢复原库目录";
    return verdict;
}

// A cloud update is whole once its snapshot is recorded (the commit writes that row). Before
// that, the old folder is in the snapshot: whatever landed at the library place came from the
// cloud and goes, and the snapshot moves back.
db::DbResult<Verdict> check_cloud_update(db::Connection& c, const OpenRow& row, const fs::FsSteps& steps) {
    Verdict verdict;
    if (!row.target_path || !row.snapshot_path) return verdict;
    const path folder(*row.target_path);
    const path snapshot(*row.snapshot_path);
    TRY_ASSIGN(recorded,
               c.query_value<std::int64_t>("SELECT COUNT(*) FROM local_download_snapshots WHERE snapshot_path = ?1",
                                           *row.snapshot_path));
    if (recorded > 0) {
        verdict.whole = true;
        return verdict;
    }
    return restore_snapshot(folder, snapshot, steps);
}

// A library folder replaced by a project copy is whole once its row holds the new content's hash
// (the snapshot of the old folder was due for deletion then). Before that, what landed came from
// the project copy, which still holds it: it goes, and the snapshot moves back.
db::DbResult<Verdict> check_project_reclaim(db::Connection& c, const OpenRow& row, const fs::FsSteps& steps) {
    Verdict verdict;
    if (!row.target_path || !row.snapshot_path || !row.library_skill_id || !row.source_hash) return verdict;
    const path folder(*row.target_path);
    const path snapshot(*row.snapshot_path);
    TRY_ASSIGN(hash, c.query_optional_value<std::string>("SELECT content_hash FROM library_skills WHERE id = ?1",
                                                         *row.library_skill_id));
    if (hash && *hash == *row.source_hash && present(folder)) {
        if (present(snapshot)) (void)steps.remove_all(snapshot);
        verdict.whole = true;
        return verdict;
    }
    return restore_snapshot(folder, snapshot, steps);
}

// A new cloud install is whole once its library row exists. Before that, a folder at its place
// holds only the downloaded content, which the cloud still has: it goes.
db::DbResult<Verdict> check_cloud_install(db::Connection& c, const path& library_root, const OpenRow& row,
                                          const fs::FsSteps& steps) {
    Verdict verdict;
    if (!row.target_path) return verdict;
    const path folder(*row.target_path);
    TRY_ASSIGN(owner, library_row_at(c, library_root, folder));
    if (owner) {
        verdict.whole = true;
        verdict.library_skill_id = std::move(owner);
        return verdict;
    }
    if (!present(folder)) return verdict;
    if (auto removed = steps.remove_all(folder); !removed) {
        logger()->warn("无法清理中断安装留下的库目录 {}: {}", shown(folder), platform::os_error_text(removed.error()));
        return verdict;
    }
    verdict.repair = "已清理库目录";
    return verdict;
}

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

struct PlaceRow {
    records::SkillDeploymentRecord row;
    std::optional<path> library_folder;
};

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

db::DbResult<std::optional<PlaceRow>> row_at(db::Connection& c, const path& library_root, const path& place) {
    TRY_ASSIGN(row, db::load_deployment_by_path(c, text::path_to_display_string(text::path_to_text_lossy(place))));
    if (!row) return std::optional<PlaceRow>();
    PlaceRow found{std::move(*row), std::nullopt};
    TRY_ASSIGN(rel_path, c.query_optional_value<std::string>("SELECT rel_path FROM library_skills WHERE id = ?1",
                                                             found.row.library_skill_id));
    if (rel_path)
        if (auto joined = join_library_rel_path(library_root, *rel_path)) found.library_folder = *joined;
    return std::optional<PlaceRow>(std::move(found));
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

// Clears what an uncommitted run built at the place: a link, or a copy of the library content.
bool clear_built(const path& place, const std::optional<path>& library_folder, const fs::FsSteps& steps) {
    auto type = fs::entry_type(place);
    if (!type) return fs::is_not_found(type.error());
    if (*type == fs::EntryType::Link) return static_cast<bool>(steps.remove_entry(place));
    if (*type == fs::EntryType::Directory && library_folder && held_by(place, *library_folder) &&
        held_by(*library_folder, place))
        return static_cast<bool>(steps.remove_all(place));
    return false;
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

// Deletes what a run parked, once its change is whole and the parked content was due to go; a
// failure leaves it for the log.
void drop_parked(const path& parked, const fs::FsSteps& steps) {
    auto type = fs::entry_type(parked);
    if (!type) return;
    auto removed = *type == fs::EntryType::Directory ? steps.remove_all(parked) : steps.remove_entry(parked);
    if (!removed)
        logger()->warn("无法删除已完成操作留下的 {}: {}", shown(parked), platform::os_error_text(removed.error()));
}

// Puts what a stopped run parked back at its empty place; `repair` is said when it went back.
Verdict move_back(const path& parked, const path& place, std::string_view repair, const fs::FsSteps& steps) {
    Verdict verdict;
    if (auto moved = steps.rename_noreplace(parked, place); !moved) {
        logger()->warn("中断的操作留下的目录保留在 {}: {}", shown(parked), platform::os_error_text(moved.error()));
        return verdict;
    }
    verdict.repair = std::string(repair);
    return verdict;
}

// A project copy replaced by the library's content on the user's word is whole once its
// deployment records that content (the row's source hash, which differed from the hash deployed
// before): the user chose to drop the parked copy, and it goes. Before that the parked copy is the
// project's edit and goes back, after the library's copy that took its place (which the library
// folder still holds) is cleared.
db::DbResult<Verdict> check_project_overwrite(db::Connection& c, const path& library_root, const OpenRow& row,
                                              const fs::FsSteps& steps) {
    Verdict verdict;
    if (!row.source_path || !row.target_path || !row.snapshot_path || !row.source_hash) return verdict;
    const path copy(*row.target_path);
    const path backup(*row.snapshot_path);
    TRY_ASSIGN(deployed, c.query_optional_value<std::string>(
                             "SELECT deployed_hash FROM skill_deployments WHERE id = ?1", *row.source_path));
    if (deployed && *deployed == *row.source_hash && row.target_hash != row.source_hash) {
        drop_parked(backup, steps);
        verdict.whole = true;
        return verdict;
    }
    if (!present(backup)) return verdict;
    TRY_ASSIGN(at_place, row_at(c, library_root, copy));
    if (!clear_built(copy, at_place ? at_place->library_folder : std::nullopt, steps)) {
        logger()->warn("中断的覆盖留下的项目副本保留在 {}：原位置已被占用", shown(backup));
        return verdict;
    }
    return move_back(backup, copy, "已恢复原目录", steps);
}

// A space folder overwritten on the user's word is whole once its row records the new content (the
// row's source hash, which differed from the hash recorded before): the parked old folder goes.
// Before that it goes back, after the new content that took its place (which the source folder
// still holds) is cleared.
db::DbResult<Verdict> check_space_overwrite(db::Connection& c, const OpenRow& row, const fs::FsSteps& steps) {
    Verdict verdict;
    if (!row.source_path || !row.target_path || !row.snapshot_path || !row.source_hash) return verdict;
    const path source(*row.source_path);
    const path target(*row.target_path);
    const path backup(*row.snapshot_path);
    // The stage the run was filling beside the space folder (named after the backup) holds only a
    // copy of the source's content.
    if (const auto name = fs::last_component(backup); name && name->starts_with(sync::swap_backup_prefix)) {
        const path stage = backup.parent_path() /
                           (std::string(sync::swap_stage_prefix) + name->substr(sync::swap_backup_prefix.size()));
        if (present(stage)) (void)steps.remove_all(stage);
    }
    std::optional<std::string> recorded;
    if (row.library_skill_id) {
        TRY_ASSIGN(hash, c.query_optional_value<std::string>("SELECT content_hash FROM library_skills WHERE id = ?1",
                                                             *row.library_skill_id));
        recorded = std::move(hash);
    }
    if (recorded && *recorded == *row.source_hash && row.target_hash != row.source_hash) {
        drop_parked(backup, steps);
        verdict.whole = true;
        return verdict;
    }
    if (present(target) && present(backup) && (!held_by(target, source) || !held_by(source, target))) {
        logger()->warn("中断的覆盖留下的原空间目录保留在 {}：原位置已被占用", shown(backup));
        return verdict;
    }
    return restore_snapshot(target, backup, steps);
}

// An orphan retired to make room is whole once its row is gone (its folder then stays parked, as
// retirement keeps it). Before that the parked folder goes back to its place.
db::DbResult<Verdict> check_orphan_retire(db::Connection& c, const OpenRow& row, const fs::FsSteps& steps) {
    Verdict verdict;
    if (!row.source_path || !row.target_path || !row.snapshot_path) return verdict;
    TRY_ASSIGN(rows,
               c.query_value<std::int64_t>("SELECT COUNT(*) FROM library_skills WHERE id = ?1", *row.source_path));
    if (rows == 0) {
        verdict.whole = true;
        return verdict;
    }
    const path folder(*row.target_path);
    const path parked(*row.snapshot_path);
    if (!present(parked) || present(folder)) return verdict;
    return move_back(parked, folder, "已恢复原库目录", steps);
}

// A place staged for a removal from the library is whole once its deployment row is gone: the
// staged entry was due for deletion and goes. Before that it goes back to its empty place.
db::DbResult<Verdict> check_remove_stage(db::Connection& c, const OpenRow& row, const fs::FsSteps& steps) {
    Verdict verdict;
    if (!row.source_path || !row.target_path || !row.snapshot_path) return verdict;
    const path place(*row.target_path);
    const path hidden(*row.snapshot_path);
    TRY_ASSIGN(rows,
               c.query_value<std::int64_t>("SELECT COUNT(*) FROM skill_deployments WHERE id = ?1", *row.source_path));
    if (rows == 0) {
        drop_parked(hidden, steps);
        verdict.whole = true;
        return verdict;
    }
    if (!present(hidden) || present(place)) return verdict;
    return move_back(hidden, place, "已恢复原目录", steps);
}

// The library root as given and its canonical form: moves and copies between spaces record their
// places under the canonical one.
std::vector<path> root_forms(const path& library_root) {
    std::vector<path> forms{library_root};
    if (auto canonical = fs::canonicalize(library_root); canonical && !fs::same_path(*canonical, library_root))
        forms.push_back(*canonical);
    return forms;
}

// A move of a library folder into a space is whole once the skill's row names the new place.
// Before that, the folder goes back from the new place to its old one when only the new one holds
// it; a copy fallback that stopped half-way left both, and the partial copy goes.
db::DbResult<Verdict> check_space_relocate(db::Connection& c, const path& library_root, const OpenRow& row,
                                           const fs::FsSteps& steps) {
    Verdict verdict;
    if (!row.source_path || !row.target_path || !row.library_skill_id) return verdict;
    const path source(*row.source_path);
    const path target(*row.target_path);
    TRY_ASSIGN(rel_path, c.query_optional_value<std::string>("SELECT rel_path FROM library_skills WHERE id = ?1",
                                                             *row.library_skill_id));
    if (!rel_path) return verdict;
    for (const auto& root : root_forms(library_root)) {
        if (auto joined = join_library_rel_path(root, *rel_path); joined && fs::same_path(*joined, target)) {
            verdict.whole = true;
            return verdict;
        }
    }
    if (!present(target)) return verdict;
    if (present(source)) {
        if (!held_by(target, source)) {
            logger()->warn("中断的迁移留下的库目录保留在 {}", shown(target));
            return verdict;
        }
        if (auto removed = steps.remove_all(target); !removed) {
            logger()->warn("中断的迁移留下的库目录保留在 {}: {}", shown(target),
                           platform::os_error_text(removed.error()));
            return verdict;
        }
        verdict.repair = "已清理库副本，原目录仍在原位置";
        return verdict;
    }
    if (auto moved = sync::move_dir_with_copy_fallback(target, source, steps); !moved) {
        logger()->warn("中断的迁移留下的库目录保留在 {}: {}", shown(target), moved.error());
        return verdict;
    }
    verdict.repair = "已恢复原库目录";
    return verdict;
}

// A copy of a library folder into another space is whole once a row records the copy. Before
// that, the copy at its place holds only what its source still holds, and goes.
db::DbResult<Verdict> check_space_fork(db::Connection& c, const path& library_root, const OpenRow& row,
                                       const fs::FsSteps& steps) {
    Verdict verdict;
    if (!row.source_path || !row.target_path) return verdict;
    const path source(*row.source_path);
    const path target(*row.target_path);
    for (const auto& root : root_forms(library_root)) {
        TRY_ASSIGN(owner, library_row_at(c, root, target));
        if (owner) {
            verdict.whole = true;
            return verdict;
        }
    }
    if (!present(target)) return verdict;
    if (!held_by(target, source)) {
        logger()->warn("中断的分家留下的库目录保留在 {}", shown(target));
        return verdict;
    }
    if (auto removed = steps.remove_all(target); !removed) {
        logger()->warn("无法清理中断分家留下的库目录 {}: {}", shown(target), platform::os_error_text(removed.error()));
        return verdict;
    }
    verdict.repair = "已清理库目录";
    return verdict;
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
    auto targets = c.prepare("SELECT target_path FROM skill_deployments");
    if (!targets) return std::unexpected(targets.error().to_string());
    for (;;) {
        auto has_row = targets->step();
        if (!has_row) return std::unexpected(has_row.error().to_string());
        if (!*has_row) break;
        auto target = targets->get<std::string>(0);
        if (!target) return std::unexpected(target.error().to_string());
        add(fs::parent_key(*target));
    }
    std::size_t settled = 0;
    for (const auto& folder : folders) {
        auto done = settle_folder(c, library_root, folder, steps);
        if (!done) return std::unexpected(done.error().to_string());
        settled += *done;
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

std::expected<InterruptedClose, std::string> close_interrupted_operations(db::Connection& c, const path& library_root,
                                                                          const fs::FsSteps& steps) {
    InterruptedClose outcome;
    auto rows = open_rows(c);
    if (!rows) return std::unexpected(rows.error().to_string());
    for (const auto& row : *rows) {
        db::DbResult<Verdict> verdict = Verdict{};
        if (row.kind == db::LibraryOperationKind::LibraryIngest) verdict = check_ingest(c, library_root, row, steps);
        else if (row.kind == db::LibraryOperationKind::CloudUpdate) verdict = check_cloud_update(c, row, steps);
        else if (row.kind == db::LibraryOperationKind::LibraryProjectReclaim)
            verdict = check_project_reclaim(c, row, steps);
        else if (row.kind == db::LibraryOperationKind::CloudInstall)
            verdict = check_cloud_install(c, library_root, row, steps);
        else if (row.kind == db::LibraryOperationKind::LibraryProjectOverwrite)
            verdict = check_project_overwrite(c, library_root, row, steps);
        else if (row.kind == db::LibraryOperationKind::LibrarySpaceOverwrite)
            verdict = check_space_overwrite(c, row, steps);
        else if (row.kind == db::LibraryOperationKind::LibraryOrphanRetire)
            verdict = check_orphan_retire(c, row, steps);
        else if (row.kind == db::LibraryOperationKind::LibraryRemoveStage) verdict = check_remove_stage(c, row, steps);
        else if (row.kind == db::LibraryOperationKind::LibrarySpaceRelocate)
            verdict = check_space_relocate(c, library_root, row, steps);
        else if (row.kind == db::LibraryOperationKind::LibrarySpaceFork)
            verdict = check_space_fork(c, library_root, row, steps);
        if (!verdict) return std::unexpected(verdict.error().to_string());

        if (verdict->whole) {
            if (auto closed = db::update_library_operation(
                    c, row.id, db::kPhaseCompleted, db::LibraryOperationStatus::Completed, std::nullopt, std::nullopt);
                !closed)
                return std::unexpected(closed.error().to_string());
            if (verdict->library_skill_id) (void)db::set_library_operation_skill(c, row.id, *verdict->library_skill_id);
            ++outcome.completed;
            continue;
        }
        const auto text = verdict->repair ? fmt::format("{}，{}", kInterruptedText, *verdict->repair)
                                          : std::string(kInterruptedText);
        if (auto closed = db::update_library_operation(c, row.id, db::kPhaseFailed, db::LibraryOperationStatus::Failed,
                                                       text, std::nullopt);
            !closed)
            return std::unexpected(closed.error().to_string());
        ++outcome.failed;
        if (!verdict->repair) continue;
        ++outcome.repaired;
        records::json::Value metadata{{"operationId", row.id},
                                      {"operationType", records::json::enum_word(row.kind)},
                                      {"repair", *verdict->repair}};
        metadata["sourcePath"] = row.source_path ? records::json::Value(*row.source_path) : records::json::Value();
        metadata["targetPath"] = row.target_path ? records::json::Value(*row.target_path) : records::json::Value();
        metadata["snapshotPath"] = row.snapshot_path ? records::json::Value(*row.snapshot_path)
                                                     : records::json::Value();
        (void)db::record_audit_event(c, db::AuditOperation::LibraryInterruptedRepair, db::kAuditResourceLibrarySkill,
                                     std::nullopt, db::kAuditResultSuccess, std::nullopt, metadata);
    }
    return outcome;
}

}  // namespace orvane_lib::library
