// The recovery of a new cloud install that a stopped run left open.

#include "backend/library/recovery/recovery.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library::recovery {

namespace fs = platform::fs;
using std::filesystem::path;

// A new cloud install is whole once its library row exists. Before that, a folder at its place
// holds only the downloaded content, which the cloud still has: it goes.
db::DbResult<Verdict> recover_cloud_install(db::Connection& c, const path& library_root, const OpenRow& row,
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

}  // namespace orvane_lib::library::recovery
