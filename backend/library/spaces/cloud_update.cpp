/*
 * Replaces the content of a library skill with a downloaded cloud version. The old folder is
 * renamed to a snapshot, the new files are staged into its place and the records are committed; a
 * failure before the commit tries to move the snapshot back. After the commit, old snapshots are
 * pruned and copy deployments are brought to the new content. The download entry point validates
 * the files and runs all this as a journalled operation on the locked connection, while the other
 * entry points expect the caller to supply the connection.
 */
#include "backend/library/spaces/cloud_update.hpp"

#include <fmt/format.h>

#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/db/local_management/versions_repo.hpp"
#include "backend/library/core/message_texts.hpp"
#include "backend/library/core/private_folders.hpp"
#include "backend/library/core/skill_md.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/deployments/deployment_health.hpp"
#include "backend/library/spaces/cloud_install.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/sync/download_check.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::library {
namespace fs = platform::fs;
using records::DeploymentHealth;
using std::filesystem::path;

namespace {

auto cloud_update_log() { return desktop::log::target("orvane_lib::library::cloud_update"); }
// Moves the snapshot back to the library folder's place. Returns the failure's text, if any.
std::optional<std::string> move_snapshot_back(const path& snapshot, const path& folder, const fs::FsSteps& steps) {
    // The rename refuses to overwrite, so the folder's place has to be empty first. If it fails,
    // the old content stays in the snapshot, and the returned text lets the message say where.
    if (auto moved = steps.rename_noreplace(snapshot, folder); !moved) return platform::os_error_text(moved.error());
    return std::nullopt;
}

// "{restored}" after a successful move back, else "{bare}；原库目录未能恢复，仍在 {snapshot}: {why}".
std::string update_failure_text(std::string restored, std::string bare, const path& snapshot,
                                const std::optional<std::string>& failure) {
    if (!failure) return restored;
    return fmt::format("{}；原库目录未能恢复，仍在 {}: {}", bare, shown(snapshot), *failure);
}

// A path that cannot be resolved counts as different, so a doubtful landing is treated as a wrong
// one.
bool same_final_path(const path& a, const path& b) {
    auto ca = fs::canonicalize(a);
    auto cb = fs::canonicalize(b);
    return ca && cb && fs::same_path(*ca, *cb);
}

// Brings every copy deployment to the new content where the copy still holds what was deployed;
// a copy with the user's own edits keeps them and says so in its row. Never fails.
void realign_copy_deployments(db::Connection& c, const std::vector<records::SkillDeploymentRecord>& deployments,
                              const records::SkillManifest& manifest, const sync::ContentSnapshot& snapshot,
                              desktop::ThreadPool& pool, const fs::FsSteps& steps) {
    const auto& library_hash = manifest.content_hash;
    for (const auto& d : deployments) {
        // Only copies hold content of their own that can fall behind.
        if (d.mode == records::DeploymentMode::Symlink) continue;
        const path target(d.target_path);
        auto occupancy = sync::probe_deploy_target(target, std::nullopt);
        // If the target cannot be probed, the copy and its row both stay as they are.
        if (!occupancy) continue;
        std::optional<std::string> current;
        // A failed manifest leaves the hash empty, which classifies the copy as missing. That case
        // is not refused below, so the copy is written again if the guard allows it.
        if (auto built = sync::build_skill_manifest(target, pool)) current = built->content_hash;
        const auto health = classify_copy_health(d.deployed_hash, current, library_hash);
        // Nothing to write; the row is left as it is too.
        if (health == DeploymentHealth::Ok) continue;
        // Both states mean the copy holds edits that an overwrite would destroy, so only the row
        // is updated.
        if (health == DeploymentHealth::LocallyModified || health == DeploymentHealth::Diverged) {
            (void)db::update_deployment_health(c, d.id, health, std::nullopt,
                                               std::string("目标副本有本地修改或与库分叉，拒绝自动覆盖"));
            continue;
        }
        // The content hash alone does not settle whether the object at the target may be replaced.
        // The guard compares what the probe found with what a copy record entitles us to replace,
        // and a refusal is recorded as diverged.
        if (!sync::guard_target_replacement(*occupancy,
                                            sync::ReplaceAuthority::record(records::DeploymentMode::Copy))) {
            (void)db::update_deployment_health(c, d.id, DeploymentHealth::Diverged, std::nullopt,
                                               std::string("目标对象与部署记录不一致"));
            continue;
        }
        // The files come from the snapshot in memory, the same one that was staged into the
        // library. A failure marks this copy as behind and the loop goes on with the next; success
        // passes the library hash on as the newly deployed one.
        if (auto written = sync::overwrite_copy_or_refuse(target, manifest, snapshot, steps); !written) {
            (void)db::update_deployment_health(c, d.id, DeploymentHealth::Behind, std::nullopt,
                                               std::string("复制部署对齐失败"));
            continue;
        }
        (void)db::update_deployment_health(c, d.id, DeploymentHealth::Ok, library_hash, std::nullopt);
    }
}

}  // namespace

// No current hash means that no content could be read at the target. Note that copy_health takes
// the current hash first and the deployed one second, and swapping them would still compile.
records::DeploymentHealth classify_copy_health(std::string_view deployed_hash,
                                               const std::optional<std::string>& current_hash,
                                               std::string_view library_hash) {
    if (!current_hash) return DeploymentHealth::TargetMissing;
    return copy_health(*current_hash, deployed_hash, library_hash);
}

std::expected<void, std::string> prune_download_snapshots(db::Connection& c, std::string_view skill_path,
                                                          std::int64_t keep, const fs::FsSteps& steps) {
    TRY_ASSIGN(prunable, db::list_prunable_download_snapshots(c, skill_path, keep));
    for (const auto& snapshot : prunable) {
        const path folder(snapshot.snapshot_path);
        // A folder that is already gone is no error: a run may have stopped between the removal
        // and the row's expiry, and then only the row is left to settle.
        if (fs::entry_type(folder)) {
            if (auto removed = steps.remove_all(folder); !removed)
                return std::unexpected(db::format_snapshot_error(removed.error()));
        }
        // The row expires only after its folder is gone. In the other order a failed removal would
        // leave a folder that no longer shows up as prunable.
        TRY(db::expire_download_snapshot(c, snapshot.id));
    }
    return {};
}

std::expected<void, std::string> update_cloud_skill_in_library(db::Connection& c, const path& library_root,
                                                               CloudUpdateRequest request, desktop::ThreadPool& pool,
                                                               const fs::FsSteps& steps) {
    // The files are moved out of the request here, so the next function has to use the content and
    // not request.files.
    const auto content = take_downloaded_files(std::move(request.files));
    return update_cloud_skill_content(c, library_root, request, content, pool, steps);
}

JournalledOperation cloud_update_operation(const CloudUpdateRequest& request) {
    JournalledOperation operation;
    operation.row.operation_type = db::LibraryOperationKind::CloudUpdate;
    operation.row.library_skill_id = request.library_skill_id;
    // This column holds the cloud version's id here, not a path in the file system.
    operation.row.source_path = request.cloud_version_id;
    operation.row.source_hash = request.manifest.content_hash;
    operation.finishing_phase = db::kPhaseDatabaseCommitted;
    return operation;
}

std::expected<void, std::string> update_cloud_download(db::DatabaseState& db, const path& library_root,
                                                       CloudUpdateRequest request, desktop::ThreadPool& pool) {
    // Checked before the lock and the journal, so a bad download neither blocks the connection nor
    // leaves an operation row.
    TRY(sync::validate_downloaded_skill(request.manifest, request.files));
    TRY_ASSIGN(connection, db.connection.lock());
    // Must be built before the callback moves the request away.
    auto operation = cloud_update_operation(request);
    operation.error_text = JournalErrorText::Message;
    return run_journalled(*connection, operation, [&](const std::string& journal_id) {
        // The id goes into the request so that the update can note its folders in the same journal
        // row. The callback consumes the request and can therefore run only once.
        request.journal_id = journal_id;
        return update_cloud_skill_in_library(*connection, library_root, std::move(request), pool);
    });
}

std::expected<void, std::string> update_cloud_skill_content(db::Connection& c, const path& library_root,
                                                            const CloudUpdateRequest& request,
                                                            const sync::ContentSnapshot& content,
                                                            desktop::ThreadPool& pool, const fs::FsSteps& steps) {
    TRY_ASSIGN(loaded, db::load_library_skill(c, request.library_skill_id));
    if (!loaded) return std::unexpected(std::string("库记录不存在"));
    const auto skill = std::move(*loaded);
    // The loaded record shows a display name in the title's place; without a name in the new
    // SKILL.md the column keeps its own title.
    TRY_ASSIGN(stored, db::load_library_skill_stored_texts(c, skill.id));
    // Falls back to the loaded title if no stored texts are found.
    const std::string stored_title = stored ? stored->title : skill.title;
    TRY_ASSIGN(attribution_row, db::load_skill_attribution(c, skill.id, request.owner_user_id));
    if (!attribution_row) return std::unexpected(std::string("库记录无云端身份，无法执行云端更新"));
    const auto attribution = std::move(*attribution_row);
    // The base hash is the content last taken from the cloud. With base A and library content B
    // there are local edits, and the update is refused before any folder moves unless force is
    // set.
    if (!request.force && skill.content_hash != attribution.base_hash)
        return std::unexpected(std::string("本地库内容已修改，需先处理冲突，未执行更新"));

    TRY_ASSIGN(folder, join_library_rel_path(library_root, skill.rel_path));
    // The same id names the snapshot folder and its record, which ties the two together.
    const std::string snapshot_id = platform::new_uuid_text();
    TRY_ASSIGN(snapshot,
               library_snapshot_path(library_root, fmt::format("{}{}", library_snapshot_prefix, snapshot_id)));

    // Noted before the first rename, so that if the run stops midway the journal already names
    // both the folder and its snapshot.
    if (request.journal_id)
        TRY(db::note_library_operation_places(c, *request.journal_id, std::nullopt,
                                              text::path_to_display_string(folder),
                                              text::path_to_display_string(snapshot)));
    // Up to here a failure leaves the library folder in place. From here on its place is empty
    // until staging fills it, so each failure before the commit has to try the move back.
    if (auto moved = steps.rename_noreplace(folder, snapshot); !moved)
        return std::unexpected(fmt::format("无法创建更新前快照: {}", platform::os_error_text(moved.error())));

    // Staging is given the skill's own relative path, which the rename has just vacated.
    auto landed = stage_into_library(library_root, skill.rel_path, request.manifest, content, steps);
    if (!landed) {
        const auto failure = move_snapshot_back(snapshot, folder, steps);
        return std::unexpected(update_failure_text(fmt::format("更新失败，已恢复原库目录: {}", landed.error()),
                                                   fmt::format("更新失败: {}", landed.error()), snapshot, failure));
    }
    // The records keep the old relative path, so content that landed anywhere else would not be
    // found through them.
    if (!same_final_path(*landed, folder)) {
        // The stray folder is removed as far as possible; a failure there does not stop the move
        // back, which matters more.
        if (fs::canonicalize(*landed)) (void)steps.remove_all(*landed);
        const auto failure = move_snapshot_back(snapshot, folder, steps);
        return std::unexpected(
            update_failure_text(fmt::format("更新落位到非预期目录 {}，已恢复原库目录", shown(*landed)),
                                fmt::format("更新落位到非预期目录 {}", shown(*landed)), snapshot, failure));
    }

    // Read from the landed folder, so these are the new version's values. Only the title has a
    // fallback; the others are passed on even when absent.
    const auto front_matter = read_skill_md_front_matter(folder);
    db::CloudUpdateRecords values;
    values.library_skill_id = skill.id;
    values.title = front_matter.name.value_or(stored_title);
    values.description = front_matter.description;
    values.version = front_matter.version;
    values.icon = front_matter.icon;
    values.manifest = request.manifest;
    values.attribution = {request.owner_user_id, attribution.cloud_skill_id, attribution.workspace_id,
                          attribution.workspace_type, request.cloud_version_id};
    // Taken from the attribution as loaded before the commit gives it the new version.
    values.previous_version_id = attribution.base_version;
    values.previous_content_hash = attribution.base_hash;
    values.snapshot_id = snapshot_id;
    values.library_folder = folder;
    values.snapshot_folder = snapshot;
    // The new folder has to go first, because the move back does not replace an existing one. If
    // the removal fails, the move fails too and the message names the snapshot.
    if (auto committed = db::commit_cloud_update_records(c, values); !committed) {
        (void)steps.remove_all(folder);
        const auto failure = move_snapshot_back(snapshot, folder, steps);
        return std::unexpected(update_failure_text(fmt::format("更新记录失败，已恢复原库目录: {}", committed.error()),
                                                   fmt::format("更新记录失败: {}", committed.error()), snapshot,
                                                   failure));
    }

    // The update is committed: a snapshot that cannot be pruned now is pruned by a later update.
    if (auto pruned = prune_download_snapshots(c, text::path_to_text_lossy(folder), kDownloadSnapshotsKept, steps);
        !pruned)
        cloud_update_log()->warn("failed to prune download snapshots of {}: {}", shown(folder), pruned.error());

    // Copies come last because the move back restores only the library folder: copies changed
    // before a failed commit would hold content that the library does not have.
    TRY_ASSIGN(deployments, db::list_skill_deployments(c, skill.id));
    realign_copy_deployments(c, deployments, request.manifest, content, pool, steps);
    return {};
}

}  // namespace orvane_lib::library
