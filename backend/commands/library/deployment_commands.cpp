#include "backend/commands/library/deployment_commands.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backend/adapters/detection.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "backend/library/core/journalled_operation.hpp"
#include "backend/library/deployments/deploy_to_targets.hpp"
#include "backend/library/deployments/link_resolution.hpp"
#include "backend/library/deployments/mode_switch.hpp"
#include "backend/library/deployments/project_copy.hpp"
#include "backend/library/deployments/rehome.hpp"
#include "backend/library/deployments/uninstall_deployment.hpp"
#include "backend/records/enums.hpp"

namespace orvane_lib::commands::library {

namespace engine = ::orvane_lib::library;
using Texts = std::vector<std::string>;

namespace {

// The journal row every multi-step deployment command opens before it touches anything.
engine::JournalledOperation journalled(db::LibraryOperationKind kind, const std::string& library_skill_id,
                                       std::string_view finishing_phase,
                                       std::optional<std::string> target_path = std::nullopt,
                                       std::optional<std::string> source_path = std::nullopt) {
    engine::JournalledOperation operation;
    operation.row.operation_type = kind;
    operation.row.library_skill_id = library_skill_id;
    operation.row.source_path = std::move(source_path);
    operation.row.target_path = std::move(target_path);
    operation.finishing_phase = finishing_phase;
    return operation;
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
    const engine::DeployRequest request{std::move(target_instance_ids), std::move(target_project_roots),
                                        replace_conflicts.value_or(false), device_key->value(),
                                        std::move(owner_user_id)};
    const auto operation = journalled(db::LibraryOperationKind::LibraryDeploy, library_skill_id, db::kPhaseCompleted);
    TRY_ASSIGN(results, engine::run_journalled(*connection, operation, [&](const std::string&) {
                   return engine::deploy_library_skill_to_targets(*connection, library_root->path, library_skill_id,
                                                                  request, agents, call.app().tasks().compute());
               }));
    return answer_json(results);
}

CommandResult pull_project_deployment(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(project_root, call.arg<std::string>("projectRoot"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    TRY_ASSIGN(result, engine::reclaim_project_copy(*connection, library_root->path, library_skill_id, project_root,
                                                    call.app().tasks().compute()));
    return answer_json(result);
}

CommandResult push_project_deployment(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(project_root, call.arg<std::string>("projectRoot"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    TRY_ASSIGN(result, engine::push_library_to_project_copy(*connection, library_root->path, library_skill_id,
                                                            project_root, call.app().tasks().compute()));
    return answer_json(result);
}

CommandResult reconcile_deployment_intents(CommandCall& call) {
    TRY_ASSIGN(owner_user_id, call.arg<std::string>("ownerUserId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(device_key, call.state<DeviceKey>("deviceKey"));
    TRY_ASSIGN(connection, db->connection.lock());
    TRY_ASSIGN(outcome,
               engine::reconcile_device_deployment_intents(*connection, library_root->path, device_key->value(),
                                                           owner_user_id, call.app().tasks().compute()));
    return answer_json(outcome);
}

CommandResult rehome_library_skill_deployments(CommandCall& call) {
    TRY_ASSIGN(source_id, call.arg<std::string>("sourceLibrarySkillId"));
    TRY_ASSIGN(target_id, call.arg<std::string>("targetLibrarySkillId"));
    TRY_ASSIGN(owner_user_id, call.arg<std::optional<std::string>>("ownerUserId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(device_key, call.state<DeviceKey>("deviceKey"));
    TRY_ASSIGN(connection, db->connection.lock());
    TRY_ASSIGN(summary,
               engine::rehome_deployments_to_skill(*connection, library_root->path, device_key->value(), source_id,
                                                   target_id, owner_user_id, call.app().tasks().compute()));
    return answer_json(summary);
}

CommandResult remove_deployment(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(deployment_id, call.arg<std::string>("deploymentId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    const auto operation = journalled(db::LibraryOperationKind::LibraryUninstall, library_skill_id,
                                      db::kPhaseDatabaseCommitted, deployment_id);
    TRY(engine::run_journalled(*connection, operation, [&](const std::string&) {
        return engine::uninstall_deployment(*connection, library_skill_id, deployment_id);
    }));
    return answer_null();
}

CommandResult remove_from_library(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    const auto operation = journalled(db::LibraryOperationKind::LibraryRemove, library_skill_id,
                                      db::kPhaseDatabaseCommitted);
    TRY(engine::run_journalled(*connection, operation, [&](const std::string&) {
        return engine::remove_library_skill(*connection, library_root->path, library_skill_id);
    }));
    return answer_null();
}

CommandResult repair_library_skill_deployment(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(deployment_id, call.arg<std::string>("deploymentId"));
    TRY_ASSIGN(confirm_replace, call.arg<bool>("confirmReplace"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    const auto operation = journalled(db::LibraryOperationKind::LibraryLinkRepair, library_skill_id,
                                      db::kPhaseDatabaseCommitted, std::nullopt, deployment_id);
    TRY_ASSIGN(result, engine::run_journalled(*connection, operation, [&](const std::string&) {
                   return engine::repair_symlink_deployment(*connection, library_root->path, library_skill_id,
                                                            deployment_id, confirm_replace,
                                                            call.app().tasks().compute());
               }));
    return answer_json(result);
}

// Its journal row keeps the resolution it answers.
CommandResult resolve_library_link_replaced(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(deployment_id, call.arg<std::string>("deploymentId"));
    TRY_ASSIGN(action, call.arg<records::LinkReplacedAction>("action"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    const auto operation = journalled(db::LibraryOperationKind::LibraryLinkReplacedResolution, library_skill_id,
                                      db::kPhaseDatabaseCommitted, std::string(records::json::enum_word(action)),
                                      deployment_id);
    // The row is closed here rather than by run_journalled: it keeps the answer as its resolution.
    TRY_ASSIGN(journal_id, engine::open_journal_row(*connection, operation.row));
    auto resolved = engine::apply_link_replaced_resolution(*connection, library_root->path, library_skill_id,
                                                           deployment_id, action, call.app().tasks().compute());
    if (!resolved) {
        (void)db::update_library_operation(*connection, journal_id, db::kPhaseFailed,
                                           db::LibraryOperationStatus::Failed, resolved.error(), std::nullopt);
        return std::unexpected(std::move(resolved.error()));
    }
    auto answer = answer_json(*resolved);
    if (auto closed = db::update_library_operation(*connection, journal_id, db::kPhaseDatabaseCommitted,
                                                   db::LibraryOperationStatus::Completed, std::nullopt, answer);
        !closed)
        return std::unexpected(fmt::format("处置已完成，但无法写入操作记录: {}", closed.error().to_string()));
    return answer;
}

CommandResult resolve_project_divergence(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(project_root, call.arg<std::string>("projectRoot"));
    TRY_ASSIGN(action, call.arg<std::string>("action"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(choice, engine::parse_divergence_choice(action));
    TRY_ASSIGN(connection, db->connection.lock());
    TRY_ASSIGN(result, engine::resolve_project_divergence_choice(*connection, library_root->path, library_skill_id,
                                                                 project_root, choice, call.app().tasks().compute()));
    return answer_json(result);
}

CommandResult switch_deployment_mode(CommandCall& call) {
    TRY_ASSIGN(library_skill_id, call.arg<std::string>("librarySkillId"));
    TRY_ASSIGN(deployment_id, call.arg<std::string>("deploymentId"));
    TRY_ASSIGN(mode, call.arg<records::DeploymentMode>("mode"));
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    const auto operation = journalled(db::LibraryOperationKind::LibraryModeSwitch, library_skill_id,
                                      db::kPhaseDatabaseCommitted, std::string(records::json::enum_word(mode)),
                                      deployment_id);
    TRY(engine::run_journalled(*connection, operation, [&](const std::string&) {
        return engine::apply_deployment_mode_switch(*connection, library_root->path, library_skill_id, deployment_id,
                                                    mode, call.app().tasks().compute());
    }));
    return answer_null();
}

}  // namespace orvane_lib::commands::library
