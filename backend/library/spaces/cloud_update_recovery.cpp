// The recovery of a cloud update that a stopped run left open.

#include <cstdint>

#include "backend/library/recovery/recovery.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library::recovery {

namespace fs = platform::fs;
using std::filesystem::path;

// A cloud update is whole once its snapshot is recorded (the commit writes that row). Before
// that, the old folder is in the snapshot: whatever landed at the library place came from the
// cloud and goes, and the snapshot moves back.
db::DbResult<Verdict> recover_cloud_update(db::Connection& c, const path& /*library_root*/, const OpenRow& row,
                                           const fs::FsSteps& steps) {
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

}  // namespace orvane_lib::library::recovery
