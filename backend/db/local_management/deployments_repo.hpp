// Deployment rows: where on disk a library skill is deployed (an agent's or a project's skill
// folder), with the shared select list and its reader, the writes and the lookups. None of these
// opens a transaction: a caller whose statements must land together wraps them in its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/records/deployment.hpp"

namespace orvane_lib::db {

// The 16 columns of every whole-row read, in the record's field order.
inline constexpr std::string_view SKILL_DEPLOYMENT_COLUMNS =
    "id, library_skill_id, target_path, scope, agent_instance_id, tool_type, project_id, project_root, mode, "
    "deployed_hash, health_status, fallback_reason, last_error, last_checked_at, created_at, updated_at";

// The three word columns are checked first, so a row with several bad words reports its scope.
DbResult<records::SkillDeploymentRecord> read_skill_deployment_row(const Statement& row);

// All 16 columns from the record (health and times included); target path and project root are
// stored in their display form.
DbResult<void> insert_skill_deployment(Connection& c, const records::SkillDeploymentRecord& record);
DbResult<void> delete_skill_deployment(Connection& c, std::string_view id);
// Sets the mode and digest, marks the row healthy and clears its last error.
DbResult<void> record_deployment_mode_switch(Connection& c, std::string_view id, records::DeploymentMode mode,
                                             std::string_view deployed_hash,
                                             const std::optional<std::string>& fallback_reason);
// Without a digest the stored one stays; an absent last error clears the stored one.
DbResult<void> update_deployment_health(Connection& c, std::string_view id, records::DeploymentHealth health,
                                        const std::optional<std::string>& deployed_hash,
                                        const std::optional<std::string>& last_error);

// The path is compared verbatim: pass the display form in which rows are stored.
DbResult<std::optional<records::SkillDeploymentRecord>> load_deployment_by_path(Connection& c,
                                                                                std::string_view target_path);
DbResult<std::vector<records::SkillDeploymentRecord>> list_skill_deployments(Connection& c,
                                                                             std::string_view library_skill_id);
DbResult<std::optional<records::SkillDeploymentRecord>> find_project_deployment(Connection& c,
                                                                                std::string_view library_skill_id,
                                                                                std::string_view project_root);
// In no particular order.
DbResult<std::vector<std::string>> list_agent_global_target_paths(Connection& c);
// The distinct project roots of the project deployments, in no particular order.
DbResult<std::vector<std::string>> list_project_roots(Connection& c);
// Deletes the rows of other library skills at the path; the number deleted.
DbResult<std::int64_t> delete_other_deployments_at_path(Connection& c, std::string_view target_path,
                                                        std::string_view library_skill_id);

}  // namespace orvane_lib::db
