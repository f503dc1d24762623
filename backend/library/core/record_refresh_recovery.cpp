// The recovery of a space folder overwritten by another entity's content.

#include "backend/library/recovery/recovery.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library::recovery {

namespace fs = platform::fs;
using std::filesystem::path;

// A space folder overwritten on the user's word is whole once its row records the new content (the
// row's source hash, which differed from the hash recorded before): the parked old folder goes.
// Before that it goes back, after the new content that took its place (which the source folder
// still holds) is cleared.
db::DbResult<Verdict> recover_space_overwrite(db::Connection& c, const path& /*library_root*/, const OpenRow& row,
                                              const fs::FsSteps& steps) {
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

}  // namespace orvane_lib::library::recovery
