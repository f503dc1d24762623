// The operation journal: one row per run of a multi-step library command, opened before the
// command touches any folder or row and closed with its outcome. Every journal statement commits
// on its own, outside the operation's transaction, so the row survives the operation's rollback.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "backend/db/connection.hpp"
#include "backend/records/json/form.hpp"

namespace orvane_lib::db {

enum class LibraryOperationKind {
    LibraryDeploy,
    LibraryUninstall,
    LibraryRemove,
    LibraryModeSwitch,
    LibraryLinkReplacedResolution,
    LibraryLinkRepair,
    CloudUpdate,
    LibrarySpaceDetach,
    LibraryIngest,
    CloudInstall,
    LibraryProjectReclaim,
    LibraryProjectOverwrite,
    LibrarySpaceOverwrite,
    LibraryOrphanRetire,
    LibraryRemoveStage,
    LibrarySpaceRelocate,
    LibrarySpaceFork,
};

enum class LibraryOperationStatus { Pending, Completed, Failed };

// Phases written by the application ("started" when opened, the others when closed).
inline constexpr std::string_view kPhaseStarted = "started";
inline constexpr std::string_view kPhaseDatabaseCommitted = "database_committed";
inline constexpr std::string_view kPhaseCompleted = "completed";
inline constexpr std::string_view kPhaseFailed = "failed";

struct NewLibraryOperation {
    LibraryOperationKind operation_type{};
    std::string phase{kPhaseStarted};
    LibraryOperationStatus status = LibraryOperationStatus::Pending;
    // Stored only when a library skill with this id exists: a command called with an unknown id
    // must still be able to open its row and then fail with its own message.
    std::optional<std::string> library_skill_id{};
    std::optional<std::string> source_path{};
    std::optional<std::string> target_path{};
    std::optional<std::string> source_hash{};
    std::optional<std::string> target_hash{};
    std::optional<std::string> snapshot_path{};
};

// Inserts the row and returns its new id.
DbResult<std::string> begin_library_operation(Connection& c, const NewLibraryOperation& operation);

// A missing id is no error.
DbResult<void> update_library_operation(Connection& c, std::string_view id, std::string_view phase,
                                        LibraryOperationStatus status, const std::optional<std::string>& last_error,
                                        const std::optional<std::string>& resolution_json);

// Records where a run is about to move folders (the place it fills and, when it parks the old
// content, where that goes) before the first move, so that a start after a crash can put them back.
// A source path of nullopt keeps the one stored.
DbResult<void> note_library_operation_places(Connection& c, std::string_view id,
                                             const std::optional<std::string>& source_path,
                                             std::string_view target_path,
                                             const std::optional<std::string>& snapshot_path);

// The back-fill of the library skill created by an ingest or a cloud install.
DbResult<void> set_library_operation_skill(Connection& c, std::string_view id, std::string_view library_skill_id);

// The generic close: a value closes the row with `finishing_phase` and passes through; an error
// text t closes it failed with t and comes back unchanged. When the closing write fails, a value
// becomes "操作已完成，但无法写入操作记录: {e}" and an error "{t}; 且失败操作记录写入失败: {e}".
template <class T>
std::expected<T, std::string> finish_library_operation(Connection& c, std::string_view id,
                                                       std::expected<T, std::string> outcome,
                                                       std::string_view finishing_phase) {
    if (outcome) {
        auto closed = update_library_operation(c, id, finishing_phase, LibraryOperationStatus::Completed, std::nullopt,
                                               std::nullopt);
        if (!closed) return std::unexpected(fmt::format("操作已完成，但无法写入操作记录: {}", closed.error().message));
        return outcome;
    }
    auto closed = update_library_operation(c, id, kPhaseFailed, LibraryOperationStatus::Failed, outcome.error(),
                                           std::nullopt);
    if (!closed)
        return std::unexpected(fmt::format("{}; 且失败操作记录写入失败: {}", outcome.error(), closed.error().message));
    return outcome;
}

}  // namespace orvane_lib::db

namespace orvane_lib::records::json {
ORVANE_ENUM_WORDS(db::LibraryOperationKind, "library_deploy", "library_uninstall", "library_remove",
                  "library_mode_switch", "library_link_replaced_resolution", "library_link_repair", "cloud_update",
                  "library_space_detach", "library_ingest", "cloud_install", "library_project_reclaim",
                  "library_project_overwrite", "library_space_overwrite", "library_orphan_retire",
                  "library_remove_stage", "library_space_relocate", "library_space_fork");
ORVANE_ENUM_WORDS(db::LibraryOperationStatus, "pending", "completed", "failed");
}  // namespace orvane_lib::records::json
