/*
 * Swaps what stands at an agent's deployment target for a deployment of another library skill.
 * rehome_deployments_to_skill walks the source skill's rows and hands them one by one to
 * rehome_deployment, which hashes the new folder and packs the ids into a DeploymentHomeCommit.
 * rehome_deployment_target then does the folder work and calls commit_deployment_home in the
 * middle of it. A database transaction cannot cover folder renames, so the order of steps does
 * that job: up to the commit, an error path has to undo the folder steps already taken, newest
 * first.
 */
#include "backend/library/deployments/rehome.hpp"

#include <fmt/format.h>

#include "backend/db/local_management/deployment_intents.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/deployments/deployment_support.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/links.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;
using records::DeploymentMode;
using std::filesystem::path;

auto rehome_log() { return desktop::log::target("orvane_lib::library::deploy"); }

bool exists_no_follow(const path& p) { return fs::entry_type(p).has_value(); }

// A real folder is replaced only when it still holds what the old row deployed there.
bool holds_local_edits(const path& target, const records::SkillDeploymentRecord& row, desktop::ThreadPool& pool) {
    // A folder whose manifest cannot be built counts as edited, so it is refused rather than
    // replaced unread.
    auto manifest = sync::build_skill_manifest(target, pool);
    return !manifest || manifest->content_hash != row.deployed_hash;
}

}  // namespace

std::expected<void, std::string> commit_deployment_home(const DeploymentHomeCommit& commit, const path& target,
                                                        DeploymentMode mode,
                                                        const std::optional<std::string>& fallback_reason) {
    auto& c = commit.connection;
    records::SkillDeploymentRecord row;
    row.id = platform::new_uuid_text();
    row.library_skill_id = commit.library_skill_id;
    row.target_path = text::path_to_display_string(target);
    // The scope is fixed, so a project's row sent through here would come out as an agent's row.
    row.scope = records::DeploymentScope::AgentGlobal;
    row.agent_instance_id = commit.agent_instance_id;
    row.tool_type = commit.tool_type;
    row.mode = mode;
    row.deployed_hash = commit.deployed_hash;
    row.health_status = records::DeploymentHealth::Ok;
    row.fallback_reason = fallback_reason;
    const auto now = deployment_time_text();
    row.last_checked_at = row.created_at = row.updated_at = now;

    auto transaction = db::Transaction::begin(c);
    if (!transaction)
        return std::unexpected(fmt::format("无法开启归宿对齐事务: {}", database_text(transaction.error())));
    // Old and new row describe the same place, so the old one goes first and the two never stand
    // in the table together.
    if (commit.old_row) {
        TRY(db::delete_skill_deployment(c, commit.old_row->id));
    }
    TRY(db::insert_skill_deployment(c, row));
    // Works from the copy of the old row kept in the commit, since the table's own row is already
    // deleted at this point.
    if (commit.old_row)
        TRY(db::record_deployment_intents_for_other_owners(c, commit.device_key, *commit.old_row,
                                                           commit.owner_user_id));
    // With the new row in place this owner's pending intent for the target is settled. It goes in
    // the same transaction, so a failed commit keeps both the old row and the intent.
    if (commit.owner_user_id)
        TRY(db::delete_deployment_intent(c, commit.device_key, row.target_path, *commit.owner_user_id));
    if (auto done = transaction->commit(); !done)
        return std::unexpected(fmt::format("归宿对齐事务提交失败: {}", database_text(done.error())));
    return {};
}

std::expected<void, std::string> rehome_deployment_target(const path& new_library_folder, const path& target,
                                                          bool allow_copy_fallback, sync::ReplaceAuthority grant,
                                                          const DeploymentHomeCommit& commit, desktop::ThreadPool& pool,
                                                          const fs::FsSteps& steps) {
    // The staged and the parked entry are both placed in this folder, so a target without a parent
    // cannot be swapped.
    auto parent = fs::parent_of(target);
    if (!parent || parent->empty()) return std::unexpected(std::string("部署目标缺少父目录"));
    auto name = fs::last_component(target);
    if (!name || name->empty()) return std::unexpected(std::string("部署目标缺少目录名"));
    TRY_ASSIGN(occupancy, sync::probe_deploy_target(target, new_library_folder));
    TRY(sync::guard_target_replacement(occupancy, grant));
    // Only a real folder can hold edits of its own, and only an old row supplies a hash to compare
    // with. Without a row the grant checked above decides alone.
    if (occupancy == sync::TargetOccupancy::RealDir && commit.old_row &&
        holds_local_edits(target, *commit.old_row, pool))
        return std::unexpected(std::string(rehome_local_edits_text));
    TRY(sync::check_copy_paths(new_library_folder, target));

    // A sibling of the target, so that the later swap is a rename within one folder. For a target
    // /a/skills/x the staged entry is /a/skills/.orvane-rehome-new-<uuid>.
    const std::string staged_name = fmt::format("{}{}", rehome_new_prefix, platform::new_uuid_text());
    const path staged = *parent / staged_name;
    // Built in full while the old target is still in place, so a failing link or copy costs the
    // user nothing. The staged name is new, hence no record is claimed for replacing anything
    // there.
    auto built = sync::deploy_skill_link(new_library_folder, *parent, staged_name, allow_copy_fallback,
                                         sync::ReplaceAuthority::no_record(), steps);
    if (!built) {
        // The build may have failed before or after it created something. The cleanup's own result
        // is dropped so that the build error is the one reported.
        if (exists_no_follow(staged)) (void)sync::remove_temp_snapshot(staged, steps);
        return std::unexpected(std::move(built.error()));
    }
    // Success may still carry an empty optional: nothing stood at the target, and the undo and
    // cleanup steps below have nothing to handle.
    auto parked = sync::stage_for_removal(target, *parent, rehome_parked_prefix, steps);
    if (!parked) {
        (void)sync::remove_temp_snapshot(staged, steps);
        return std::unexpected(std::move(parked.error()));
    }
    // The place was emptied by the parking. If something else has taken the name since, the rename
    // fails instead of overwriting it.
    if (auto moved = steps.rename_noreplace(staged, target); !moved) {
        const auto cause = platform::os_error_text(moved.error());
        (void)sync::remove_temp_snapshot(staged, steps);
        // When the way back fails too, the message names the parked path, because that is where
        // the old content now lies.
        if (*parked) {
            if (auto back = steps.rename_noreplace(**parked, target); !back)
                return std::unexpected(fmt::format("替换部署失败: {}; 无法恢复快照 {}: {}", cause,
                                                   text::path_to_text_lossy(**parked),
                                                   platform::os_error_text(back.error())));
        }
        return std::unexpected(fmt::format("替换部署失败: {}", cause));
    }
    // Records the mode the build ended up with, not the one hoped for: a fallback to a copy is
    // stored together with its reason.
    if (auto committed = commit_deployment_home(commit, target, built->mode, built->fallback_reason); !committed) {
        // The new deployment now holds the target's name and has to go before the parked one can
        // be renamed back. If it cannot be cleared, the parked entry is left where it is and the
        // error says so.
        if (exists_no_follow(target)) {
            if (auto cleared = sync::remove_temp_snapshot(target, steps); !cleared)
                return std::unexpected(
                    fmt::format("{}; 无法清除失败部署，原快照保留: {}", committed.error(), cleared.error()));
        }
        if (*parked) {
            if (auto back = steps.rename_noreplace(**parked, target); !back)
                return std::unexpected(fmt::format("{}; 无法恢复快照 {}: {}", committed.error(),
                                                   text::path_to_text_lossy(**parked),
                                                   platform::os_error_text(back.error())));
        }
        return std::unexpected(std::move(committed.error()));
    }
    // The rows already describe the new deployment, so a leftover parked entry is only logged. An
    // error here would report a finished move as failed.
    if (*parked) {
        if (auto removed = sync::remove_temp_snapshot(**parked, steps); !removed)
            rehome_log()->warn("部署已提交，保留未清理的快照: {}", removed.error());
    }
    return {};
}

std::expected<void, std::string> rehome_deployment(db::Connection& c, const path& new_library_folder,
                                                   std::string_view device_key,
                                                   const std::optional<std::string>& owner_user_id,
                                                   std::string_view library_skill_id, std::string_view target_path,
                                                   std::string_view agent_instance_id, std::string_view tool_type,
                                                   const std::optional<records::SkillDeploymentRecord>& old_row,
                                                   sync::ReplaceAuthority grant, desktop::ThreadPool& pool,
                                                   const fs::FsSteps& steps) {
    // This hash becomes the row's deployed_hash, the value holds_local_edits compares a real
    // folder with at a later move.
    TRY_ASSIGN(manifest, sync::build_skill_manifest(new_library_folder, pool));
    const path target(target_path);
    const DeploymentHomeCommit commit{c,
                                      manifest.content_hash,
                                      std::string(library_skill_id),
                                      std::string(agent_instance_id),
                                      std::string(tool_type),
                                      old_row,
                                      std::string(device_key),
                                      owner_user_id};
    return rehome_deployment_target(new_library_folder, target, true, grant, commit, pool, steps);
}

std::expected<records::RehomeSummary, std::string> rehome_deployments_to_skill(
    db::Connection& c, const path& library_root, std::string_view device_key, std::string_view source_id,
    std::string_view target_id, const std::optional<std::string>& owner_user_id, desktop::ThreadPool& pool,
    const fs::FsSteps& steps) {
    records::RehomeSummary summary;
    // Without this exit a skill moved onto itself would have each of its agent deployments rebuilt
    // for nothing.
    if (source_id == target_id) return summary;
    TRY_ASSIGN(source, db::load_library_skill(c, source_id));
    if (!source) return std::unexpected(std::string("换主源实体不存在"));
    TRY_ASSIGN(target, db::load_library_skill(c, target_id));
    if (!target) return std::unexpected(std::string("换主目标实体不存在"));
    TRY_ASSIGN(target_folder, join_library_rel_path(library_root, target->rel_path));
    // Read in full before the loop, which deletes these rows and inserts new ones under the target
    // skill.
    TRY_ASSIGN(rows, db::list_skill_deployments(c, source_id));

    for (const auto& row : rows) {
        if (!row.tool_type || !row.agent_instance_id) {
            ++summary.skipped;
            continue;
        }
        const path place(row.target_path);
        // A failed probe is tried again without the new folder, and a second failure counts as a
        // foreign link. This only picks the mode for the grant: rehome_deployment_target probes
        // again and returns its own error.
        auto occupancy = sync::probe_deploy_target(place, target_folder);
        if (!occupancy) occupancy = sync::probe_deploy_target(place, std::nullopt);
        const auto found = occupancy.value_or(sync::TargetOccupancy::ForeignLink);
        const bool is_link = found == sync::TargetOccupancy::LinkToSource ||
                             found == sync::TargetOccupancy::ForeignLink;
        // What stands on disk outranks the row: a link is granted as a link even where the row
        // records a copy, while other finds keep the row's mode.
        const auto mode = is_link ? DeploymentMode::Symlink : row.mode;
        // Each row commits by itself. With three rows and a failure at the second, the first stays
        // moved, the third is not tried, and the caller gets the error instead of the counts.
        if (auto moved = rehome_deployment(c, target_folder, device_key, owner_user_id, target->id, row.target_path,
                                           *row.agent_instance_id, *row.tool_type, row,
                                           sync::ReplaceAuthority::record(mode), pool, steps);
            !moved)
            return std::unexpected(fmt::format("换主失败 {}: {}", row.target_path, moved.error()));
        ++summary.moved;
    }
    return summary;
}

}  // namespace orvane_lib::library
