// The audit trail: one row per finished change that adopts, registers, moves or re-links a
// library entity. Nothing in the application reads it back; writers ignore a failed write.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "backend/db/connection.hpp"
#include "backend/records/json/form.hpp"
#include "backend/records/json/value.hpp"

namespace orvane_lib::db {

enum class AuditOperation {
    LibraryIngest,
    LibraryAdoptForeignLink,
    LibraryContentCopyAdopted,
    LibraryAdoptLibraryLink,
    LibraryRegisterShared,
    LibraryForkEntity,
    LibraryRelocateEntity,
    LibrarySpaceMigration,
    LibraryRetireOrphanEntity,
    LibraryCloudLinkRecovered,
    LibraryInterruptedRepair,
};

inline constexpr std::string_view kAuditResourceLibrarySkill = "library_skill";
inline constexpr std::string_view kAuditResultSuccess = "success";
inline constexpr std::string_view kAuditResultFailed = "failed";

// Writes one event with a new id; `metadata` is stored as compact JSON with its object keys in
// ascending byte order. `result` must be "success" or "failed" (the table refuses anything else).
DbResult<void> record_audit_event(Connection& c, AuditOperation operation, std::string_view resource_type,
                                  const std::optional<std::string>& resource_id, std::string_view result,
                                  const std::optional<std::string>& error_code, const records::json::Value& metadata);

}  // namespace orvane_lib::db

namespace orvane_lib::records::json {
ORVANE_ENUM_WORDS(db::AuditOperation, "library_ingest", "library_adopt_foreign_link", "library_content_copy_adopted",
                  "library_adopt_library_link", "library_register_shared", "library_fork_entity",
                  "library_relocate_entity", "library_space_migration", "library_retire_orphan_entity",
                  "library_cloud_link_recovered", "library_interrupted_repair");
}  // namespace orvane_lib::records::json
