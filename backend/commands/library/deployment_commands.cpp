#include "backend/commands/library/deployment_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include "backend/adapters/detection.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/library/deploy_to_targets.hpp"
#include "backend/records/enums.hpp"

namespace orvane_lib::commands::library {

namespace engine = ::orvane_lib::library;
using Texts = std::vector<std::string>;
constexpr std::string_view kDeployments = "deployments";

namespace {

// The journal row every multi-step deployment command opens before it touches anything.
std::expected<std::string, std::string> open_journal(db::Connection& c, db::LibraryOperationKind kind,
                                                     const std::string& library_skill_id,
                                                     std::optional<std::string> target_path = std::nullopt) {
    db::NewLibraryOperation operation;
    operation.operation_type = kind;
    operation.library_skill_id = library_skill_id;
    operation.target_path = std::move(target_path);
    auto id = db::begin_library_operation(c, operation);
    if (!id) return std::unexpected(id.error().to_string());
    return std::move(*id);
}

}  // namespace

CommandResult add_library_skill_deployment(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(target_instance_ids, call.arg<Texts>("targetInstanceIds"));
    TRY_ASSIGN(target_project_roots, call.arg<Texts>("targetProjectRoots"));
    TRY_ASSIGN(replace_conflicts, call.arg<std::optional<bool>>("replaceConflicts"));
    TRY_ASSIGN(owner_user_id, call.arg<std::optional<std::string>>("ownerUserId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(device_key, call.state<DeviceKey>("deviceKey"));
    TRY_ASSIGN(connection, db->connection.lock());
    const auto agents = adapters::detect_agents_sorted();
    TRY_ASSIGN(journal_id, open_journal(*connection, db::LibraryOperationKind::LibraryDeploy, library_skill_id));
    const engine::DeployRequest request{std::move(target_instance_ids), std::move(target_project_roots),
                                        replace_conflicts.value_or(false), device_key->value, std::move(owner_user_id)};
    auto deployed = engine::deploy_library_skill_to_targets(*connection, library_root->path, library_skill_id, request,
                                                            agents, call.app().tasks().compute());
    TRY_ASSIGN(results,
               db::finish_library_operation(*connection, journal_id, std::move(deployed), db::kPhaseCompleted));
    return answer_json(results);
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
