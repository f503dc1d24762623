// Deployment commands: deploying library skills to agents and projects, removing, switching,
// repairing and resolving them.
#include <optional>
#include <string>
#include <vector>

#include "backend/db/database_state.hpp"
#include "backend/lib/handlers.hpp"
#include "backend/lib/managed_states.hpp"
#include "backend/records/enums.hpp"

namespace orvane_lib::commands {

using Texts = std::vector<std::string>;
constexpr std::string_view kDeployments = "deployments";

CommandResult add_library_skill_deployment(CommandCall& call) {
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(target_instance_ids, call.arg<Texts>("targetInstanceIds"));
    ORVANE_TRY(target_project_roots, call.arg<Texts>("targetProjectRoots"));
    ORVANE_TRY(replace_conflicts, call.arg<std::optional<bool>>("replaceConflicts"));
    ORVANE_TRY(owner_user_id, call.arg<std::optional<std::string>>("ownerUserId"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    ORVANE_TRY(device_key, call.state<DeviceKey>("deviceKey"));
    return std::unexpected(lib::not_available(call.name(), kDeployments));
}

// pull_project_deployment and push_project_deployment take the same inputs.
static CommandResult project_deployment_move(CommandCall& call) {
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(project_root, call.arg<std::string>("projectRoot"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kDeployments));
}

CommandResult pull_project_deployment(CommandCall& call) { return project_deployment_move(call); }

CommandResult push_project_deployment(CommandCall& call) { return project_deployment_move(call); }

CommandResult reconcile_deployment_intents(CommandCall& call) {
    ORVANE_TRY(owner_user_id, call.arg<std::string>("ownerUserId"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    ORVANE_TRY(device_key, call.state<DeviceKey>("deviceKey"));
    return std::unexpected(lib::not_available(call.name(), kDeployments));
}

CommandResult rehome_library_skill_deployments(CommandCall& call) {
    ORVANE_TRY(source_id, call.arg<std::string>("sourceLibrarySkillId"));
    ORVANE_TRY(target_id, call.arg<std::string>("targetLibrarySkillId"));
    ORVANE_TRY(owner_user_id, call.arg<std::optional<std::string>>("ownerUserId"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    ORVANE_TRY(device_key, call.state<DeviceKey>("deviceKey"));
    return std::unexpected(lib::not_available(call.name(), kDeployments));
}

CommandResult remove_deployment(CommandCall& call) {
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(deployment_id, call.arg<std::string>("deploymentId"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(lib::not_available(call.name(), kDeployments));
}

CommandResult remove_from_library(CommandCall& call) {
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kDeployments));
}

CommandResult repair_library_skill_deployment(CommandCall& call) {
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(deployment_id, call.arg<std::string>("deploymentId"));
    ORVANE_TRY(confirm_replace, call.arg<bool>("confirmReplace"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kDeployments));
}

CommandResult resolve_library_link_replaced(CommandCall& call) {
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(deployment_id, call.arg<std::string>("deploymentId"));
    ORVANE_TRY(action, call.arg<records::LinkReplacedAction>("action"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kDeployments));
}

CommandResult resolve_project_divergence(CommandCall& call) {
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(project_root, call.arg<std::string>("projectRoot"));
    ORVANE_TRY(action, call.arg<std::string>("action"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kDeployments));
}

CommandResult switch_deployment_mode(CommandCall& call) {
    ORVANE_TRY(library_skill_id, call.arg<std::string>("librarySkillId"));
    ORVANE_TRY(deployment_id, call.arg<std::string>("deploymentId"));
    ORVANE_TRY(mode, call.arg<records::DeploymentMode>("mode"));
    ORVANE_TRY(db, call.state<db::DatabaseState>("state"));
    ORVANE_TRY(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(lib::not_available(call.name(), kDeployments));
}

}  // namespace orvane_lib::commands
