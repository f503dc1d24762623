// The recoveries of a move and of a copy of a library folder into a space.

#include "backend/library/core/space_paths.hpp"
#include "backend/library/recovery/recovery.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library::recovery {

namespace fs = platform::fs;
using std::filesystem::path;

// A move of a library folder into a space is whole once the skill's row names the new place.
// Before that, the folder goes back from the new place to its old one when only the new one holds
// it; a copy fallback that stopped half-way left both, and the partial copy goes.
db::DbResult<Verdict> recover_space_relocate(db::Connection& c, const path& library_root, const OpenRow& row,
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
db::DbResult<Verdict> recover_space_fork(db::Connection& c, const path& library_root, const OpenRow& row,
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

}  // namespace orvane_lib::library::recovery
