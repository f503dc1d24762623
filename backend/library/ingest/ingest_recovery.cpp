// The recovery of an ingest that a stopped run left open.

#include "backend/library/recovery/recovery.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library::recovery {

namespace fs = platform::fs;
using std::filesystem::path;

// An ingest is whole once its library row exists. Before that, the first folder went to the
// library place and (for an agent place) a link may stand where it was: the link goes and the
// folder moves back; when the original is still at its place the library copy is the spare.
db::DbResult<Verdict> recover_ingest(db::Connection& c, const path& library_root, const OpenRow& row,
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

}  // namespace orvane_lib::library::recovery
