// The recovery of a place staged for a removal from the library.

#include <cstdint>

#include "backend/library/recovery/recovery.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library::recovery {

namespace fs = platform::fs;
using std::filesystem::path;

// A place staged for a removal from the library is whole once its deployment row is gone: the
// staged entry was due for deletion and goes. Before that it goes back to its empty place.
db::DbResult<Verdict> recover_remove_stage(db::Connection& c, const path& /*library_root*/, const OpenRow& row,
                                           const fs::FsSteps& steps) {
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

}  // namespace orvane_lib::library::recovery
