#include "backend/commands/library/deployment_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/records/enums.hpp"

namespace orvane_lib::commands::library {

using Texts = std::vector<std::string>;
constexpr std::string_view kDeployments = "deployments";

CommandResult add_library_skill_deployment(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(target_instance_ids, call.arg<Texts>("targetInstanceIds"));
    TRY_ASSIGN(target_project_roots, call.arg<Texts>("targetProjectRoots"));
    TRY_ASSIGN(replace_conflicts, call.arg<std::optional<bool>>("replaceConflicts"));
    TRY_ASSIGN(owner_user_id, call.arg<std::optional<std::string>>("ownerUserId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(device_key, call.state<DeviceKey>("deviceKey"));
    return std::unexpected(not_available(call.name(), kDeployments));
}

// pull_project_deployment and push_project_deployment take the same inputs.
static CommandResult project_deployment_move(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(project_root, call.arg<std::string>("projectRoot"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kDeployments));
}

CommandResult pull_project_deployment(CommandCall& call) { return project_deployment_move(call); }

CommandResult push_project_deployment(CommandCall& call) { return project_deployment_move(call); }

CommandResult reconcile_deployment_intents(CommandCall& call) {
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(device_key, call.state<DeviceKey>("deviceKey"));
    return std::unexpected(not_available(call.name(), kDeployments));
}

CommandResult rehome_library_skill_deployments(CommandCall& call) {
    TRY_ASSIGN(source_id, call.arg<std::string>("sourceLibrarySkillId"));
    TRY_ASSIGN(target_id, call.arg<std::string>("targetLibrarySkillId"));
    TRY_ASSIGN(owner_user_id, call.arg<std::optional<std::string>>("ownerUserId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(device_key, call.state<DeviceKey>("deviceKey"));
    return std::unexpected(not_available(call.name(), kDeployments));
}

CommandResult remove_deployment(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(deployment_id, call.arg<std::string>("deploymentId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    return std::unexpected(not_available(call.name(), kDeployments));
}

CommandResult remove_from_library(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kDeployments));
}

CommandResult repair_library_skill_deployment(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(deployment_id, call.arg<std::string>("deploymentId"));
    TRY_ASSIGN(confirm_replace, call.arg<bool>("confirmReplace"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kDeployments));
}

CommandResult resolve_library_link_replaced(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(deployment_id, call.arg<std::string>("deploymentId"));
    TRY_ASSIGN(action, call.arg<records::LinkReplacedAction>("action"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kDeployments));
}

CommandResult resolve_project_divergence(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(project_root, call.arg<std::string>("projectRoot"));
    TRY_ASSIGN(action, call.arg<std::string>("action"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kDeployments));
}

CommandResult switch_deployment_mode(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(deployment_id, call.arg<std::string>("deploymentId"));
    TRY_ASSIGN(mode, call.arg<records::DeploymentMode>("mode"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    return std::unexpected(not_available(call.name(), kDeployments));
}

}  // namespace orvane_lib::commands::library
