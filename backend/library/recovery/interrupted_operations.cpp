/*
 * Closes the journal rows still marked pending and puts their folders right, one row at a time.
 * The pending rows are read into memory first, and each is then handed to the recovery its kind
 * has in a table. That recovery's verdict decides whether the row is written as completed or
 * failed, and whether an audit event follows. Database errors from the query, the recovery or the
 * closing update end the run early. Rows not yet reached then stay pending, so a later call picks
 * them up again.
 */
#include "backend/library/recovery/interrupted_operations.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "backend/db/local_management/audit_trail.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/library/recovery/recovery.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library {
namespace {

namespace fs = platform::fs;
using recovery::OpenRow;
using recovery::Verdict;
using std::filesystem::path;

// Loads the pending rows oldest first, with rowid settling equal timestamps, so recoveries run in
// the order the operations were journalled. The column numbers passed to get follow the SELECT
// list, and a change to one must be made in the other.
db::DbResult<std::vector<OpenRow>> open_rows(db::Connection& c) {
    TRY_ASSIGN(
        stmt,
        c.prepare(
            "SELECT id, operation_type, source_path, target_path, snapshot_path, "
            "library_skill_id, source_hash, target_hash FROM library_operations WHERE status = 'pending' ORDER BY created_at, rowid"));
    // Collected in full before the caller acts, because closing a row changes the very status this
    // query filters on.
    std::vector<OpenRow> rows;
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        OpenRow row;
        TRY_ASSIGN(id, stmt.get<std::string>(0));
        row.id = std::move(id);
        // A kind this build does not know is still closed, as an interrupted run.
        if (auto kind = stmt.get<db::LibraryOperationKind>(1)) row.kind = *kind;
        else row.kind = db::LibraryOperationKind::LibraryDeploy;
        TRY_ASSIGN(source, stmt.get<std::optional<std::string>>(2));
        TRY_ASSIGN(target, stmt.get<std::optional<std::string>>(3));
        TRY_ASSIGN(snapshot, stmt.get<std::optional<std::string>>(4));
        row.source_path = std::move(source);
        row.target_path = std::move(target);
        row.snapshot_path = std::move(snapshot);
        TRY_ASSIGN(skill, stmt.get<std::optional<std::string>>(5));
        TRY_ASSIGN(hash, stmt.get<std::optional<std::string>>(6));
        row.library_skill_id = std::move(skill);
        row.source_hash = std::move(hash);
        TRY_ASSIGN(replaced_hash, stmt.get<std::optional<std::string>>(7));
        row.target_hash = std::move(replaced_hash);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Each journalled operation kind and its recovery, which lives beside the operation. A kind
// without one (or one this build does not know) is closed as interrupted with nothing put back.
constexpr std::pair<db::LibraryOperationKind, recovery::Recovery> kRecoveries[] = {
    {db::LibraryOperationKind::LibraryIngest, recovery::recover_ingest},
    {db::LibraryOperationKind::CloudUpdate, recovery::recover_cloud_update},
    {db::LibraryOperationKind::LibraryProjectReclaim, recovery::recover_project_reclaim},
    {db::LibraryOperationKind::CloudInstall, recovery::recover_cloud_install},
    {db::LibraryOperationKind::LibraryProjectOverwrite, recovery::recover_project_overwrite},
    {db::LibraryOperationKind::LibrarySpaceOverwrite, recovery::recover_space_overwrite},
    {db::LibraryOperationKind::LibraryOrphanRetire, recovery::recover_orphan_retire},
    {db::LibraryOperationKind::LibraryRemoveStage, recovery::recover_remove_stage},
    {db::LibraryOperationKind::LibrarySpaceRelocate, recovery::recover_space_relocate},
    {db::LibraryOperationKind::LibrarySpaceFork, recovery::recover_space_fork},
};

// Answers null for a kind absent from the table. LibraryDeploy is such a kind, so a row whose kind
// could not be read also ends up here without a recovery.
recovery::Recovery recovery_of(db::LibraryOperationKind kind) {
    for (const auto& [known, recover] : kRecoveries)
        if (known == kind) return recover;
    return nullptr;
}

}  // namespace

std::expected<InterruptedClose, std::string> close_interrupted_operations(db::Connection& c, const path& library_root,
                                                                          const fs::FsSteps& steps) {
    InterruptedClose outcome;
    TRY_ASSIGN(rows, open_rows(c));
    for (const auto& row : rows) {
        // This default stands when the kind has no recovery: the row then takes the failed branch
        // with the plain interrupted text.
        db::DbResult<Verdict> verdict = Verdict{};
        if (auto recover = recovery_of(row.kind)) verdict = recover(c, library_root, row, steps);
        if (!verdict) return std::unexpected(verdict.error().to_string());

        if (verdict->whole) {
            // The row is closed only after its recovery has returned, so a stop between the two
            // leaves it pending and the recovery runs again. Recoveries therefore have to cope
            // with folders they have already put back.
            TRY(db::update_library_operation(c, row.id, db::kPhaseCompleted, db::LibraryOperationStatus::Completed,
                                             std::nullopt, std::nullopt));
            // Linking the row to its skill is best effort: the row is already closed, and a
            // failure here doesn't stop the loop.
            if (verdict->library_skill_id) (void)db::set_library_operation_skill(c, row.id, *verdict->library_skill_id);
            ++outcome.completed;
            continue;
        }
        // The fixed text stays at the front because settle_parked_entries recognises an
        // interrupted resolution by last_error starting with it.
        const auto text = verdict->repair ? fmt::format("{}，{}", kInterruptedText, *verdict->repair)
                                          : std::string(kInterruptedText);
        TRY(db::update_library_operation(c, row.id, db::kPhaseFailed, db::LibraryOperationStatus::Failed, text,
                                         std::nullopt));
        // Repaired rows are counted here too, so repaired is a part of failed. One whole row, one
        // repaired and one closed without repair give completed 1, failed 2, repaired 1.
        ++outcome.failed;
        if (!verdict->repair) continue;
        ++outcome.repaired;
        records::json::Value metadata{{"operationId", row.id},
                                      {"operationType", records::json::enum_word(row.kind)},
                                      {"repair", *verdict->repair}};
        // A path the row lacks is written as an explicit null, so the three path keys are present
        // in every event.
        metadata["sourcePath"] = row.source_path ? records::json::Value(*row.source_path) : records::json::Value();
        metadata["targetPath"] = row.target_path ? records::json::Value(*row.target_path) : records::json::Value();
        metadata["snapshotPath"] = row.snapshot_path ? records::json::Value(*row.snapshot_path)
                                                     : records::json::Value();
        (void)db::record_audit_event(c, db::AuditOperation::LibraryInterruptedRepair, db::kAuditResourceLibrarySkill,
                                     std::nullopt, db::kAuditResultSuccess, std::nullopt, metadata);
    }
    return outcome;
}

}  // namespace orvane_lib::library
