/*
 * Turns deployment requests into engine calls. Each command fetches the shared state it needs,
 * locks the one database connection, and keeps that lock until it returns, so the engine works on
 * the connection it is given. Commands that deploy, remove, repair or switch describe themselves
 * in a journal row and let run_journalled run the engine call; the link resolution opens and
 * closes its row by hand because the row must store the answer. Pull, push, reconcile, rehome and
 * divergence call the engine directly and open no row here. Engine errors travel back as the
 * reply.
 */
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
namespace {

// The journal row every multi-step deployment command opens before it touches anything.
engine::JournalledOperation journalled(db::LibraryOperationKind kind, const std::string& library_skill_id,
                                       std::string_view finishing_phase,
                                       std::optional<std::string> target_path = std::nullopt,
                                       std::optional<std::string> source_path = std::nullopt) {
    // Only builds the description in memory; nothing reaches the database until run_journalled or
    // open_journal_row receives it.
    engine::JournalledOperation operation;
    operation.row.operation_type = kind;
    operation.row.library_skill_id = library_skill_id;
    // The optional parameters come target first, then source, and have the same type, so a swapped
    // call would still compile. The columns do not always hold file paths: remove_deployment puts
    // a deployment id in target_path, while a mode switch puts the mode word there and the
    // deployment id in source_path.
    operation.row.source_path = std::move(source_path);
    operation.row.target_path = std::move(target_path);
    // The phase is chosen by the caller: the deploy passes kPhaseCompleted, and the other
    // journalled commands pass kPhaseDatabaseCommitted.
    operation.finishing_phase = finishing_phase;
    return operation;
}

}  // namespace

// Deploys one library skill to agent instances and project roots in a single journalled operation,
// and returns the engine's list of per-target results.
Reply<std::vector<records::DeploymentTargetResult>> add_library_skill_deployment(
    CommandCall& call, const AddLibrarySkillDeploymentRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(device_key, call.state<DeviceKey>("deviceKey"));
    // The guard is a local, so the connection stays locked through agent detection, the journal
    // writes and the deployment itself. Anything called below must use this connection rather than
    // lock again.
    TRY_ASSIGN(connection, db->connection.lock());
    // Detected once, before the journal row is described, so the whole deployment works from one
    // list of agents.
    const auto agents = adapters::detect_agents_sorted();
    // Filled by position. The first two values are both string vectors, instance ids and then
    // project roots, so their order has to match the engine's struct.
    const engine::DeployRequest deploy{request.target_instance_ids, request.target_project_roots,
                                       request.replace_conflicts, device_key->value, request.owner_user_id};
    const auto operation = journalled(db::LibraryOperationKind::LibraryDeploy, request.library_skill_id,
                                      db::kPhaseCompleted);
    // The callback captures by reference, which is sound because its result is what run_journalled
    // returns, so it runs while these locals are alive. Its string argument is not used.
    return engine::run_journalled(*connection, operation, [&](const std::string&) {
        return engine::deploy_library_skill_to_targets(*connection, library_root->path, request.library_skill_id,
                                                       deploy, agents, call.app().tasks().compute());
    });
}

// Takes the same two inputs as the push command; the direction lies entirely in the engine
// function called, reclaim_project_copy here and push_library_to_project_copy there.
Reply<records::ProjectDeploymentResult> pull_project_deployment(CommandCall& call,
                                                                const PullProjectDeploymentRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    return engine::reclaim_project_copy(*connection, library_root->path, request.library_skill_id, request.project_root,
                                        call.app().tasks().compute());
}

// Counterpart of the pull, with the library as the source and the project copy as the destination.
// No journal row is opened at this level.
Reply<records::ProjectDeploymentResult> push_project_deployment(CommandCall& call,
                                                                const PushProjectDeploymentRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    return engine::push_library_to_project_copy(*connection, library_root->path, request.library_skill_id,
                                                request.project_root, call.app().tasks().compute());
}

// Works for one device and one owner: the device key comes from application state, the owner from
// the request. It names no skill, so the engine decides which deployments are involved.
Reply<records::DeploymentIntentOutcome> reconcile_deployment_intents(CommandCall& call,
                                                                     const ReconcileDeploymentIntentsRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(device_key, call.state<DeviceKey>("deviceKey"));
    TRY_ASSIGN(connection, db->connection.lock());
    return engine::reconcile_device_deployment_intents(*connection, library_root->path, device_key->value,
                                                       request.owner_user_id, call.app().tasks().compute());
}

Reply<records::RehomeSummary> rehome_library_skill_deployments(CommandCall& call,
                                                               const RehomeLibrarySkillDeploymentsRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(device_key, call.state<DeviceKey>("deviceKey"));
    TRY_ASSIGN(connection, db->connection.lock());
    // Source id goes before target id. Both are plain strings, so reversing them would compile and
    // move deployments the wrong way.
    return engine::rehome_deployments_to_skill(*connection, library_root->path, device_key->value,
                                               request.source_library_skill_id, request.target_library_skill_id,
                                               request.owner_user_id, call.app().tasks().compute());
}

// Needs no library root or task pool, because the uninstall works from the connection and the two
// ids alone.
Reply<void> remove_deployment(CommandCall& call, const RemoveDeploymentRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(connection, db->connection.lock());
    // The deployment id is recorded as the row's target; the source stays empty.
    const auto operation = journalled(db::LibraryOperationKind::LibraryUninstall, request.library_skill_id,
                                      db::kPhaseDatabaseCommitted, request.deployment_id);
    TRY(engine::run_journalled(*connection, operation, [&](const std::string&) {
        return engine::uninstall_deployment(*connection, request.library_skill_id, request.deployment_id);
    }));
    return {};
}

// Removes the skill itself rather than one deployment, so the journal row carries only the skill
// id, with both path columns empty.
Reply<void> remove_from_library(CommandCall& call, const RemoveFromLibraryRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    const auto operation = journalled(db::LibraryOperationKind::LibraryRemove, request.library_skill_id,
                                      db::kPhaseDatabaseCommitted);
    TRY(engine::run_journalled(*connection, operation, [&](const std::string&) {
        return engine::remove_library_skill(*connection, library_root->path, request.library_skill_id);
    }));
    return {};
}

// Hands back the engine's result for the repaired target, unlike the removals, which discard any
// value and reply with nothing.
Reply<records::DeploymentTargetResult> repair_library_skill_deployment(
    CommandCall& call, const RepairLibrarySkillDeploymentRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    // The explicit nullopt skips the target so that the deployment id lands in source_path.
    // Dropping it would record the id as the target instead.
    const auto operation = journalled(db::LibraryOperationKind::LibraryLinkRepair, request.library_skill_id,
                                      db::kPhaseDatabaseCommitted, std::nullopt, request.deployment_id);
    // confirm_replace goes to the engine as given; this command makes no decision about replacing
    // what is found at the link's place.
    return engine::run_journalled(*connection, operation, [&](const std::string&) {
        return engine::repair_symlink_deployment(*connection, library_root->path, request.library_skill_id,
                                                 request.deployment_id, request.confirm_replace,
                                                 call.app().tasks().compute());
    });
}

// Its journal row keeps the resolution it answers.
Reply<records::LinkReplacedResolution> resolve_library_link_replaced(CommandCall& call,
                                                                     const ResolveLibraryLinkReplacedRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    // The chosen action is stored as its enum word in target_path and the deployment id in
    // source_path, so the row tells what was asked even if the resolution later fails.
    const auto operation = journalled(db::LibraryOperationKind::LibraryLinkReplacedResolution, request.library_skill_id,
                                      db::kPhaseDatabaseCommitted,
                                      std::string(records::json::enum_word(request.action)), request.deployment_id);
    // The row is closed here rather than by run_journalled: it keeps the answer as its resolution.
    TRY_ASSIGN(journal_id, engine::open_journal_row(*connection, operation.row));
    // Kept as a value instead of being unwrapped with TRY_ASSIGN: an early return here would leave
    // the row just opened without its failed status.
    auto resolved = engine::apply_link_replaced_resolution(*connection, library_root->path, request.library_skill_id,
                                                           request.deployment_id, request.action,
                                                           call.app().tasks().compute());
    // The result of marking the row failed is deliberately ignored so the caller gets the
    // resolution's own error. The update reads that error before the return moves it away, so the
    // two statements must keep this order.
    if (!resolved) {
        (void)db::update_library_operation(*connection, journal_id, db::kPhaseFailed,
                                           db::LibraryOperationStatus::Failed, resolved.error(), std::nullopt);
        return std::unexpected(std::move(resolved.error()));
    }
    // By now the resolution has been applied. If the row cannot be closed, the command still
    // replies with an error, but the message says the resolution was done and only the record
    // failed; nothing is undone here.
    if (auto closed = db::update_library_operation(*connection, journal_id, db::kPhaseDatabaseCommitted,
                                                   db::LibraryOperationStatus::Completed, std::nullopt,
                                                   answer_json(*resolved));
        !closed)
        return std::unexpected(fmt::format("处置已完成，但无法写入操作记录: {}", closed.error().to_string()));
    return resolved;
}

Reply<records::ProjectDeploymentResult> resolve_project_divergence(CommandCall& call,
                                                                   const ResolveProjectDivergenceRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    // The action arrives as free text, so it is parsed before the connection is locked: a word the
    // parser refuses ends the command without waiting for the database.
    TRY_ASSIGN(choice, engine::parse_divergence_choice(request.action));
    TRY_ASSIGN(connection, db->connection.lock());
    return engine::resolve_project_divergence_choice(*connection, library_root->path, request.library_skill_id,
                                                     request.project_root, choice, call.app().tasks().compute());
}

// Journals the switch with the requested mode as the target and the deployment id as the source,
// then replies with nothing on success.
Reply<void> switch_deployment_mode(CommandCall& call, const SwitchDeploymentModeRequest& request) {
    TRY_ASSIGN(db, call.state<db::DatabaseState>("state"));
    TRY_ASSIGN(library_root, call.state<LibraryRoot>("libraryRoot"));
    TRY_ASSIGN(connection, db->connection.lock());
    const auto operation = journalled(db::LibraryOperationKind::LibraryModeSwitch, request.library_skill_id,
                                      db::kPhaseDatabaseCommitted, std::string(records::json::enum_word(request.mode)),
                                      request.deployment_id);
    // TRY forwards a failure from either the journalling or the switch itself.
    TRY(engine::run_journalled(*connection, operation, [&](const std::string&) {
        return engine::apply_deployment_mode_switch(*connection, library_root->path, request.library_skill_id,
                                                    request.deployment_id, request.mode, call.app().tasks().compute());
    }));
    return {};
}

}  // namespace orvane_lib::commands::library
