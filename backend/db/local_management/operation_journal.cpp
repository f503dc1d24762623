/*
 * Journal rows are opened with a fresh id, and the later updates find their row by that id alone.
 * Each function runs a single statement on the caller's connection and opens no transaction. The
 * updates don't look at how many rows they changed, so an id without a row passes silently, and
 * each one that matches also refreshes the row's update time.
 */
#include "backend/db/local_management/operation_journal.hpp"

#include "backend/platform/uuid.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::db {

DbResult<std::string> begin_library_operation(Connection& c, const NewLibraryOperation& op) {
    // The id is made here rather than by the table, so it can be returned without reading the row
    // back.
    std::string id = platform::new_uuid_text();
    // The sub-select stores NULL for an id without a library row instead of failing the foreign
    // key, so the run is journalled even when it is about to fail with "库记录不存在".
    TRY(
        c.execute("INSERT INTO library_operations (id, operation_type, phase, status, library_skill_id, "
                  "source_path, target_path, source_hash, target_hash, snapshot_path) VALUES (?1, ?2, ?3, ?4, "
                  "(SELECT id FROM library_skills WHERE id = ?5), ?6, ?7, ?8, ?9, ?10)",
                  id, op.operation_type, op.phase, op.status, op.library_skill_id, op.source_path, op.target_path,
                  op.source_hash, op.target_hash, op.snapshot_path));
    return id;
}

DbResult<void> update_library_operation(Connection& c, std::string_view id, std::string_view phase,
                                        LibraryOperationStatus status, const std::optional<std::string>& last_error,
                                        const std::optional<std::string>& resolution_json) {
    // The last error and the resolution are written as given: nullopt clears what an earlier
    // update stored, so a caller that wants to keep either one has to pass it again.
    TRY(
        c.execute("UPDATE library_operations SET phase = ?2, status = ?3, last_error = ?4, resolution_json = ?5, "
                  "updated_at = datetime('now') WHERE id = ?1",
                  id, phase, status, last_error, resolution_json));
    return {};
}

DbResult<void> note_library_operation_places(Connection& c, std::string_view id,
                                             const std::optional<std::string>& source_path,
                                             std::string_view target_path,
                                             const std::optional<std::string>& snapshot_path) {
    // Only the source path goes through COALESCE. With "/a" stored as source, a call with nullopt
    // leaves "/a" in place, while nullopt for the snapshot path erases the stored one.
    TRY(c.execute(
        "UPDATE library_operations SET source_path = COALESCE(?2, source_path), target_path = ?3, snapshot_path = ?4, "
        "updated_at = datetime('now') WHERE id = ?1",
        id, source_path, target_path, snapshot_path));
    return {};
}

DbResult<void> set_library_operation_skill(Connection& c, std::string_view id, std::string_view library_skill_id) {
    // The skill id is written directly, without the sub-select of the opening insert, so the
    // library row has to exist before this runs.
    TRY(
        c.execute("UPDATE library_operations SET library_skill_id = ?2, updated_at = datetime('now') "
                  "WHERE id = ?1",
                  id, library_skill_id));
    return {};
}

}  // namespace orvane_lib::db
