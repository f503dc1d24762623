/*
 * Removes deployments, or a library skill with all of its deployments, from disk and database.
 * Both public functions check their targets first, then run a lambda that stages the entries,
 * deletes the rows and commits, and hand its outcome to close_journal. Two lists tie the steps
 * together: `staged` pairs each former place with its hidden one for undo or delete_staged, and
 * `journal` holds the ids of the opened operations. Once something is staged, a failure has to
 * leave through undo, or the target would stay hidden.
 */
#include "backend/library/deployments/uninstall_deployment.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/library/core/journalled_operation.hpp"
#include "backend/library/core/space_paths.hpp"
#include "backend/library/deployments/deployment_support.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/sync/folder_ops.hpp"
#include "backend/sync/target_probe.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::library {
namespace {

using records::SkillDeploymentRecord;
using std::filesystem::path;

auto uninstall_log() { return desktop::log::target("orvane_lib::commands::library::deployments"); }

// Only looks, moves nothing. The recorded mode is the authority for the removal, so the guard can
// refuse a target that no longer fits its row. With a library folder given, the probe can tell a
// link to it from a foreign link.
std::expected<void, std::string> check_removable(const SkillDeploymentRecord& row,
                                                 const std::optional<path>& library_folder) {
    TRY_ASSIGN(occupancy, sync::probe_deploy_target(path(row.target_path), library_folder));
    return sync::guard_target_replacement(occupancy, sync::ReplaceAuthority::record(row.mode));
}

// Moves the target beside itself (nothing for an empty place), journalled first with the name it
// takes: a start after a stop past the commit finds the staged entry by it even where no agent
// folder or remaining row leads (a project's copy), and deletes it as asked. The journal rows opened so far
// are added to `journal`.
std::expected<std::optional<path>, std::string> stage_journalled(db::Connection& c, std::string_view library_skill_id,
                                                                 const SkillDeploymentRecord& row,
                                                                 std::vector<std::string>& journal,
                                                                 const platform::fs::FsSteps& steps) {
    const path target(row.target_path);
    auto parent = platform::fs::parent_of(target);
    if (!parent || parent->empty()) return std::unexpected(fmt::format("目标缺少父目录: {}", row.target_path));
    auto name = platform::fs::last_component(target);
    if (!name) return std::unexpected(fmt::format("目标缺少目录名: {}", row.target_path));
    // One id serves both the journalled path and the staging call, so the name on record is the
    // name on disk. For /p/skills/demo that is /p/skills/.orvane-uninstall-<id>-demo.
    const auto id = platform::new_uuid_text();
    db::NewLibraryOperation operation;
    operation.operation_type = db::LibraryOperationKind::LibraryRemoveStage;
    operation.library_skill_id = std::string(library_skill_id);
    // Holds the deployment row's id, not a path. recover_remove_stage counts the rows with this
    // id: none means the removal was committed and the hidden entry goes, one means it is moved
    // back.
    operation.source_path = row.id;
    operation.target_path = row.target_path;
    operation.snapshot_path = text::path_to_display_string(*parent /
                                                           (std::string(uninstall_stage_prefix) + id + "-" + *name));
    TRY_ASSIGN(opened, open_journal_row(c, operation));
    // Noted before the staging is tried, so that a failed staging has its journal row closed as
    // well.
    journal.push_back(std::move(opened));
    return sync::stage_for_removal_as(target, *parent, uninstall_stage_prefix, id, steps);
}

// Closes the journal rows of the staged places with the removal's outcome.
std::expected<void, std::string> close_journal(db::Connection& c, const std::vector<std::string>& journal,
                                               std::expected<void, std::string> outcome) {
    // The outcome is settled by now, so a journal row that cannot be closed does not change what
    // the caller is told.
    for (const auto& id : journal) (void)db::finish_library_operation(c, id, outcome, db::kPhaseCompleted);
    return outcome;
}

// Puts the staged entries back and wraps the text as the error, so a call site can undo and return
// in one statement.
std::expected<void, std::string> undo(const sync::RestoreList& staged, const platform::fs::FsSteps& steps,
                                      std::string error) {
    sync::restore_staged_entries(staged, steps);
    return std::unexpected(std::move(error));
}

// Meant for the time after the commit: a failed deletion is logged and the loop goes on. `warning`
// is a runtime format string and needs exactly one placeholder, for the error text.
void delete_staged(const sync::RestoreList& staged, std::string_view warning, const platform::fs::FsSteps& steps) {
    for (const auto& [former, hidden] : staged) {
        if (auto removed = sync::remove_temp_snapshot(hidden, steps); !removed)
            uninstall_log()->warn(fmt::runtime(warning), removed.error());
    }
}

}  // namespace

std::expected<void, std::string> uninstall_deployment(db::Connection& c, std::string_view library_skill_id,
                                                      std::string_view deployment_id,
                                                      const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(row, load_skill_deployment(c, library_skill_id, deployment_id));
    TRY(check_removable(row, std::nullopt));
    std::vector<std::string> journal;
    // The lambda catches the early returns of its steps, so close_journal below runs on success
    // and failure alike.
    auto outcome = [&]() -> std::expected<void, std::string> {
        // A plain return is enough here, as nothing has been staged yet.
        TRY_ASSIGN(hidden, stage_journalled(c, library_skill_id, row, journal, steps));
        sync::RestoreList staged;
        // An empty place yields no hidden path. Then only the row is deleted and there is nothing
        // to restore.
        if (hidden) staged.emplace_back(path(row.target_path), *hidden);

        // Begun after the journal row was written, which therefore does not depend on this
        // transaction being committed.
        auto transaction = db::Transaction::begin(c);
        if (!transaction) return undo(staged, steps, database_text(transaction.error()));
        if (auto d = db::delete_skill_deployment(c, row.id); !d) return undo(staged, steps, database_text(d.error()));
        if (auto committed = transaction->commit(); !committed)
            return undo(staged, steps, database_text(committed.error()));
        delete_staged(staged, "清理卸载暂存备份失败（将保留隐藏备份）: {}", steps);
        return {};
    }();
    return close_journal(c, journal, std::move(outcome));
}

std::expected<void, std::string> remove_library_skill(db::Connection& c, const path& library_root,
                                                      std::string_view library_skill_id,
                                                      const platform::fs::FsSteps& steps) {
    TRY_ASSIGN(skill, load_skill_or_refuse(c, library_skill_id));
    TRY_ASSIGN(library_folder, join_library_rel_path(library_root, skill.rel_path));
    TRY_ASSIGN(rows, db::list_skill_deployments(c, skill.id));

    for (const auto& row : rows) {
        TRY(check_removable(row, library_folder));
    }

    sync::RestoreList staged;
    std::vector<std::string> journal;
    auto outcome = [&]() -> std::expected<void, std::string> {
        // If the third of three rows fails to stage, undo brings the first two back. Their journal
        // rows, and the third's if it was opened, are closed with the error.
        for (const auto& row : rows) {
            auto hidden = stage_journalled(c, skill.id, row, journal, steps);
            if (!hidden) return undo(staged, steps, std::move(hidden.error()));
            if (*hidden) staged.emplace_back(path(row.target_path), **hidden);
        }
        // The library folder goes last and into the library's backups folder, not beside itself.
        // It joins the same list, so a later failure restores it along with the deployments.
        auto parked = sync::stage_for_removal(library_folder, library_backups_path(library_root),
                                              library_remove_stage_prefix, steps);
        if (!parked) return undo(staged, steps, std::move(parked.error()));
        if (*parked) staged.emplace_back(library_folder, **parked);

        auto transaction = db::Transaction::begin(c);
        if (!transaction) return undo(staged, steps, database_text(transaction.error()));
        // The deployment rows go before the skill they belong to. One transaction covers them all,
        // so after a stop the recovery finds either all of them or none.
        for (const auto& row : rows) {
            if (auto d = db::delete_skill_deployment(c, row.id); !d)
                return undo(staged, steps, database_text(d.error()));
        }
        if (auto d = db::delete_library_skill(c, skill.id); !d) return undo(staged, steps, database_text(d.error()));
        if (auto committed = transaction->commit(); !committed)
            return undo(staged, steps, database_text(committed.error()));
        delete_staged(staged, "清理移出库暂存备份失败（将保留隐藏备份）: {}", steps);
        return {};
    }();
    return close_journal(c, journal, std::move(outcome));
}

}  // namespace orvane_lib::library
