// The recoveries of the two replacements of one side of a project copy by the other.

#include "backend/library/recovery/recovery.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library::recovery {

namespace fs = platform::fs;
using std::filesystem::path;

// A library folder replaced by a project copy is whole once its row holds the new content's hash
// (the snapshot of the old folder was due for deletion then). Before that, what landed came from
// the project copy, which still holds it: it goes, and the snapshot moves back.
db::DbResult<Verdict> recover_project_reclaim(db::Connection& c, const path& /*library_root*/, const OpenRow& row,
                                              const fs::FsSteps& steps) {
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

// A project copy replaced by the library's content on the user's word is whole once its
// deployment records that content (the row's source hash, which differed from the hash deployed
// before): the user chose to drop the parked copy, and it goes. Before that the parked copy is the
// project's edit and goes back, after the library's copy that took its place (which the library
// folder still holds) is cleared.
db::DbResult<Verdict> recover_project_overwrite(db::Connection& c, const path& library_root, const OpenRow& row,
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

}  // namespace orvane_lib::library::recovery
