// The health of a library skill's deployments, recomputed from what stands at each target, with
// the pass's automatic follow-ups: a copy that is only behind the library is brought up to date
// (keeping what the user holds in it beyond the skill's files), a lost agent link is rebuilt, and
// the row of a project deployment whose folder was deleted outside the application is removed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/db/row_write_batch.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/deployment.hpp"
#include "backend/records/enums.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

// The health of a copy from three digests: what the target holds now (T), what was deployed last
// (D) and what the library holds (L), compared as exact texts.
records::DeploymentHealth copy_health(std::string_view target_hash, std::string_view deployed_hash,
                                      std::string_view library_hash);

// Checks every deployment of one library skill (in the order given), writes each checked row
// through `batch` (a failing write is dropped), and returns the deployments with their new words:
// without the rows deleted here, the other fields as read except the digest of an updated copy or
// rebuilt link. Never fails.
std::vector<records::SkillDeploymentRecord> run_deployment_health_pass(
    db::Connection& connection, db::RowWriteBatch& batch, const std::filesystem::path& library_folder,
    std::string_view library_hash, std::vector<records::SkillDeploymentRecord> deployments, desktop::ThreadPool& pool,
    const platform::fs::FsSteps& steps = platform::fs::real_fs_steps());

}  // namespace orvane_lib::library
