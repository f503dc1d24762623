// Deployment commands: deploying library skills to agents and projects, removing, switching,
// repairing and resolving them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backend/commands/command_call.hpp"
#include "backend/records/deployment.hpp"
#include "backend/records/enums.hpp"

namespace orvane_lib::commands::library {

// Names one skill and two independent kinds of destination: agent instances by id and projects by
// root path. Both lists go to the engine in one deployment, so a single request can mix them.
struct AddLibrarySkillDeploymentRequest {
    std::string library_skill_id;
    std::vector<std::string> target_instance_ids;
    std::vector<std::string> target_project_roots;
    // Defaults to false here and again in the JSON mapping below; keep the two in step, so a
    // request built in C++ and one that omits the key mean the same thing.
    bool replace_conflicts = false;
    // Optional, and handed to the engine as it is; an absent owner stays distinct from an empty
    // string.
    std::optional<std::string> owner_user_id;
};

// A project copy is identified by skill and project root together, not by a deployment id.
struct PullProjectDeploymentRequest {
    std::string library_skill_id;
    std::string project_root;
};

// Has the same shape as the pull request but stays a separate type, so each command has its own
// RecordDef and the two cannot be passed to each other's handler by mistake.
struct PushProjectDeploymentRequest {
    std::string library_skill_id;
    std::string project_root;
};

// The owner is required here, unlike the optional owner in the deploy and rehome requests, because
// it is the only thing the request uses to say what to reconcile.
struct ReconcileDeploymentIntentsRequest {
    std::string owner_user_id;
};

// Deployments go from the source skill to the target skill. Both ids are strings, so only the
// member names keep them apart.
struct RehomeLibrarySkillDeploymentsRequest {
    std::string source_library_skill_id;
    std::string target_library_skill_id;
    std::optional<std::string> owner_user_id;
};

// Carries the skill id along with the deployment id; the engine's uninstall receives both.
struct RemoveDeploymentRequest {
    std::string library_skill_id;
    std::string deployment_id;
};

// Concerns the skill as a whole, which is why no deployment id is given.
struct RemoveFromLibraryRequest {
    std::string library_skill_id;
};

struct RepairLibrarySkillDeploymentRequest {
    std::string library_skill_id;
    std::string deployment_id;
    // Has no initializer, so code that builds this request by hand must set it; the mapping below
    // offers no default either.
    bool confirm_replace;
};

struct ResolveLibraryLinkReplacedRequest {
    std::string library_skill_id;
    std::string deployment_id;
    // Already a typed enum, so the handler needs no parsing step; it only turns the value back
    // into a word for the journal.
    records::LinkReplacedAction action;
};

struct ResolveProjectDivergenceRequest {
    std::string library_skill_id;
    std::string project_root;
    // Plain text, unlike the link action above: the handler parses it with
    // parse_divergence_choice, and an unknown word fails there rather than while the request is
    // being decoded.
    std::string action;
};

// Names the mode to end up in, not a toggle; the current mode is not part of the request.
struct SwitchDeploymentModeRequest {
    std::string library_skill_id;
    std::string deployment_id;
    records::DeploymentMode mode;
};

// The handlers share one shape: the call gives access to application state and task pools, and the
// request is read by const reference, so a handler copies whatever it needs to keep.
Reply<std::vector<records::DeploymentTargetResult>> add_library_skill_deployment(
    CommandCall&, const AddLibrarySkillDeploymentRequest&);
Reply<records::ProjectDeploymentResult> pull_project_deployment(CommandCall&, const PullProjectDeploymentRequest&);
Reply<records::ProjectDeploymentResult> push_project_deployment(CommandCall&, const PushProjectDeploymentRequest&);
Reply<records::DeploymentIntentOutcome> reconcile_deployment_intents(CommandCall&,
                                                                     const ReconcileDeploymentIntentsRequest&);
Reply<records::RehomeSummary> rehome_library_skill_deployments(CommandCall&,
                                                               const RehomeLibrarySkillDeploymentsRequest&);
// Void replies carry only success or an error, so a caller wanting the new state has to ask for it
// separately.
Reply<void> remove_deployment(CommandCall&, const RemoveDeploymentRequest&);
Reply<void> remove_from_library(CommandCall&, const RemoveFromLibraryRequest&);
Reply<records::DeploymentTargetResult> repair_library_skill_deployment(CommandCall&,
                                                                       const RepairLibrarySkillDeploymentRequest&);
Reply<records::LinkReplacedResolution> resolve_library_link_replaced(CommandCall&,
                                                                     const ResolveLibraryLinkReplacedRequest&);
Reply<records::ProjectDeploymentResult> resolve_project_divergence(CommandCall&,
                                                                   const ResolveProjectDivergenceRequest&);
Reply<void> switch_deployment_mode(CommandCall&, const SwitchDeploymentModeRequest&);

}  // namespace orvane_lib::commands::library

namespace orvane_lib::records::json {

// The specializations below tie each JSON key in camelCase to its snake_case member, for example
// librarySkillId to library_skill_id. They sit in this namespace because RecordDef belongs to it,
// and must be visible before the first use of RecordDef for the type. A new member needs an entry
// here, or the mapping will not know it.
template <>
struct RecordDef<commands::library::AddLibrarySkillDeploymentRequest> {
    using R = commands::library::AddLibrarySkillDeploymentRequest;
    static constexpr std::string_view name = "AddLibrarySkillDeploymentRequest";
    // Being inline, the tuple can be defined in a header that several source files include without
    // clashing at link time. Of all the entries in these mappings, only replaceConflicts uses
    // defaulted, with false as its fallback.
    static inline const auto fields = std::make_tuple(
        field("librarySkillId", &R::library_skill_id), field("targetInstanceIds", &R::target_instance_ids),
        field("targetProjectRoots", &R::target_project_roots),
        defaulted("replaceConflicts", &R::replace_conflicts, false), field("ownerUserId", &R::owner_user_id));
};

template <>
struct RecordDef<commands::library::PullProjectDeploymentRequest> {
    using R = commands::library::PullProjectDeploymentRequest;
    static constexpr std::string_view name = "PullProjectDeploymentRequest";
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id),
                                                      field("projectRoot", &R::project_root));
};

// Repeats the pull mapping's keys, so a change to how project copies are addressed has to be made
// in both.
template <>
struct RecordDef<commands::library::PushProjectDeploymentRequest> {
    using R = commands::library::PushProjectDeploymentRequest;
    static constexpr std::string_view name = "PushProjectDeploymentRequest";
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id),
                                                      field("projectRoot", &R::project_root));
};

template <>
struct RecordDef<commands::library::ReconcileDeploymentIntentsRequest> {
    using R = commands::library::ReconcileDeploymentIntentsRequest;
    static constexpr std::string_view name = "ReconcileDeploymentIntentsRequest";
    static inline const auto fields = std::make_tuple(field("ownerUserId", &R::owner_user_id));
};

// Keys and members must stay paired: crossing the source and target entries would still compile,
// since both members are strings, and would reverse the rehome.
template <>
struct RecordDef<commands::library::RehomeLibrarySkillDeploymentsRequest> {
    using R = commands::library::RehomeLibrarySkillDeploymentsRequest;
    static constexpr std::string_view name = "RehomeLibrarySkillDeploymentsRequest";
    static inline const auto fields = std::make_tuple(field("sourceLibrarySkillId", &R::source_library_skill_id),
                                                      field("targetLibrarySkillId", &R::target_library_skill_id),
                                                      field("ownerUserId", &R::owner_user_id));
};

template <>
struct RecordDef<commands::library::RemoveDeploymentRequest> {
    using R = commands::library::RemoveDeploymentRequest;
    static constexpr std::string_view name = "RemoveDeploymentRequest";
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id),
                                                      field("deploymentId", &R::deployment_id));
};

template <>
struct RecordDef<commands::library::RemoveFromLibraryRequest> {
    using R = commands::library::RemoveFromLibraryRequest;
    static constexpr std::string_view name = "RemoveFromLibraryRequest";
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id));
};

// confirmReplace uses plain field rather than defaulted, so no fallback is declared for the
// confirmation.
template <>
struct RecordDef<commands::library::RepairLibrarySkillDeploymentRequest> {
    using R = commands::library::RepairLibrarySkillDeploymentRequest;
    static constexpr std::string_view name = "RepairLibrarySkillDeploymentRequest";
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id),
                                                      field("deploymentId", &R::deployment_id),
                                                      field("confirmReplace", &R::confirm_replace));
};

// The action key maps to an enum member, so converting the word to LinkReplacedAction belongs to
// the JSON layer.
template <>
struct RecordDef<commands::library::ResolveLibraryLinkReplacedRequest> {
    using R = commands::library::ResolveLibraryLinkReplacedRequest;
    static constexpr std::string_view name = "ResolveLibraryLinkReplacedRequest";
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id),
                                                      field("deploymentId", &R::deployment_id),
                                                      field("action", &R::action));
};

// Uses the same action key as the link resolution, but here the member is a string and passes
// through unconverted until the handler parses it.
template <>
struct RecordDef<commands::library::ResolveProjectDivergenceRequest> {
    using R = commands::library::ResolveProjectDivergenceRequest;
    static constexpr std::string_view name = "ResolveProjectDivergenceRequest";
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id),
                                                      field("projectRoot", &R::project_root),
                                                      field("action", &R::action));
};

// The mode key maps to the DeploymentMode enum; the handler later writes the same value to the
// journal through enum_word.
template <>
struct RecordDef<commands::library::SwitchDeploymentModeRequest> {
    using R = commands::library::SwitchDeploymentModeRequest;
    static constexpr std::string_view name = "SwitchDeploymentModeRequest";
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id),
                                                      field("deploymentId", &R::deployment_id),
                                                      field("mode", &R::mode));
};

}  // namespace orvane_lib::records::json
