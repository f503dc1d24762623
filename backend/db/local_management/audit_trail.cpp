/*
 * Writes one audit event as one row, drawing a fresh id and turning the metadata into JSON text
 * before the insert.
 */
#include "backend/db/local_management/audit_trail.hpp"

#include "backend/platform/uuid.hpp"
#include "backend/records/json/codec.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::db {

DbResult<void> record_audit_event(Connection& c, AuditOperation operation, std::string_view resource_type,
                                  const std::optional<std::string>& resource_id, std::string_view result,
                                  const std::optional<std::string>& error_code, const records::json::Value& metadata) {
    // The id is not handed back, so a caller has no handle on the row it just wrote.
    const std::string id = platform::new_uuid_text();
    // Value keeps object keys in a std::map, so the text is key-sorted however it was built.
    const std::string metadata_json = records::json::to_json(metadata);
    // A database error leaves through here unchanged; whether it matters is the caller's decision.
    TRY(
        c.execute("INSERT INTO local_audit_events (id, operation, resource_type, resource_id, result, "
                  "error_code, metadata_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                  id, operation, resource_type, resource_id, result, error_code, metadata_json));
    return {};
}

}  // namespace orvane_lib::db
