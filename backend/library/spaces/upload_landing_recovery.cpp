// The recovery of an orphan entity retired to make room for an upload.

#include <cstdint>

#include "backend/library/recovery/recovery.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library::recovery {

namespace fs = platform::fs;
using std::filesystem::path;

// An orphan retired to make room is whole once its row is gone (its folder then stays parked, as
// retirement keeps it). Before that the parked folder goes back to its place.
db::DbResult<Verdict> recover_orphan_retire(db::Connection& c, const path& /*library_root*/, const OpenRow& row,
                                            const fs::FsSteps& steps) {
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

}  // namespace orvane_lib::library::recovery
