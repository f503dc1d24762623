// What the start-up close of interrupted journal rows hands to the recovery of each operation
// kind, and the pieces those recoveries share. Each recovery lives beside the operation whose row
// it closes; the driver (interrupted_operations.cpp) holds the table from kind to recovery.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/library/core/message_texts.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/deployment.hpp"
#include "backend/text/display_path.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::library::recovery {

// One journal row left pending by a run that stopped.
struct OpenRow {
    std::string id;
    db::LibraryOperationKind kind{};
    std::optional<std::string> source_path;
    std::optional<std::string> target_path;
    std::optional<std::string> snapshot_path;
    std::optional<std::string> library_skill_id;
    std::optional<std::string> source_hash;
    std::optional<std::string> target_hash;
};

// What a row's check found: whether the change was whole, and the repair made when it was not.
struct Verdict {
    bool whole = false;
    std::optional<std::string> library_skill_id;  // the row an ingest created, when whole
    std::optional<std::string> repair;            // what was put back, said after kInterruptedText
};

// The recovery of one operation kind: decides whether the row's change was whole and, when it
// was not, puts back what the journal says it moved. Only a database error fails it.
using Recovery = db::DbResult<Verdict> (*)(db::Connection& c, const std::filesystem::path& library_root,
                                           const OpenRow& row, const platform::fs::FsSteps& steps);

inline auto logger() { return desktop::log::target("orvane_lib::library::interrupted"); }

bool present(const std::filesystem::path& p);

// Every file and link of `copy` is at the same place under `original` with the same content, so
// `copy` can go without losing anything. Anything unreadable counts as a difference.
bool held_by(const std::filesystem::path& copy, const std::filesystem::path& original);

// The library row whose folder is `folder`, if any.
db::DbResult<std::optional<std::string>> library_row_at(db::Connection& c, const std::filesystem::path& library_root,
                                                        const std::filesystem::path& folder);

// The deployment row recorded at a place, with its skill's library folder when that resolves.
struct PlaceRow {
    records::SkillDeploymentRecord row;
    std::optional<std::filesystem::path> library_folder;
};
db::DbResult<std::optional<PlaceRow>> row_at(db::Connection& c, const std::filesystem::path& library_root,
                                             const std::filesystem::path& place);

// Clears what an uncommitted run built at the place: a link, or a copy of the library content.
bool clear_built(const std::filesystem::path& place, const std::optional<std::filesystem::path>& library_folder,
                 const platform::fs::FsSteps& steps);

// The old library folder back from its snapshot, over whatever landed in its place.
Verdict restore_snapshot(const std::filesystem::path& folder, const std::filesystem::path& snapshot,
                         const platform::fs::FsSteps& steps);

// Deletes what a run parked, once its change is whole and the parked content was due to go; a
// failure leaves it for the log.
void drop_parked(const std::filesystem::path& parked, const platform::fs::FsSteps& steps);

// Puts what a stopped run parked back at its empty place; `repair` is said when it went back.
Verdict move_back(const std::filesystem::path& parked, const std::filesystem::path& place, std::string_view repair,
                  const platform::fs::FsSteps& steps);

// The library root as given and its canonical form: moves and copies between spaces record their
// places under the canonical one.
std::vector<std::filesystem::path> root_forms(const std::filesystem::path& library_root);

// The recoveries, each defined beside its operation.
db::DbResult<Verdict> recover_ingest(db::Connection& c, const std::filesystem::path& library_root, const OpenRow& row,
                                     const platform::fs::FsSteps& steps);
db::DbResult<Verdict> recover_cloud_update(db::Connection& c, const std::filesystem::path& library_root,
                                           const OpenRow& row, const platform::fs::FsSteps& steps);
db::DbResult<Verdict> recover_cloud_install(db::Connection& c, const std::filesystem::path& library_root,
                                            const OpenRow& row, const platform::fs::FsSteps& steps);
db::DbResult<Verdict> recover_project_reclaim(db::Connection& c, const std::filesystem::path& library_root,
                                              const OpenRow& row, const platform::fs::FsSteps& steps);
db::DbResult<Verdict> recover_project_overwrite(db::Connection& c, const std::filesystem::path& library_root,
                                                const OpenRow& row, const platform::fs::FsSteps& steps);
db::DbResult<Verdict> recover_space_overwrite(db::Connection& c, const std::filesystem::path& library_root,
                                              const OpenRow& row, const platform::fs::FsSteps& steps);
db::DbResult<Verdict> recover_orphan_retire(db::Connection& c, const std::filesystem::path& library_root,
                                            const OpenRow& row, const platform::fs::FsSteps& steps);
db::DbResult<Verdict> recover_remove_stage(db::Connection& c, const std::filesystem::path& library_root,
                                           const OpenRow& row, const platform::fs::FsSteps& steps);
db::DbResult<Verdict> recover_space_relocate(db::Connection& c, const std::filesystem::path& library_root,
                                             const OpenRow& row, const platform::fs::FsSteps& steps);
db::DbResult<Verdict> recover_space_fork(db::Connection& c, const std::filesystem::path& library_root,
                                         const OpenRow& row, const platform::fs::FsSteps& steps);

}  // namespace orvane_lib::library::recovery
