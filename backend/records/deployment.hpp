// Deployments of library skills into agents' and projects' skill folders, and the answers of
// the deployment commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "backend/records/enums.hpp"
#include "backend/records/json/codec.hpp"

namespace orvane_lib::records {

// One row of the deployments table. Its timestamps are written exactly as stored.
struct SkillDeploymentRecord {
    // The texts here have empty initialisers, unlike the required texts in cloud.hpp, so a record
    // can start blank and be filled later. The price is that a forgotten id or path is not flagged
    // by the compiler.
    std::string id{};
    std::string library_skill_id{};
    std::string target_path{};
    // Decides which of the optional owner fields below apply. The type does not enforce it, so
    // code that sets Project must also fill the project fields. Left unset, it is AgentGlobal.
    DeploymentScope scope{};
    std::optional<std::string> agent_instance_id{};  // agent deployments
    std::optional<std::string> tool_type{};
    std::optional<std::string> project_id{};    // project deployments
    std::optional<std::string> project_root{};  // project deployments
    // Defaults to Copy, the first enumerator. When a requested link fell back to something else,
    // fallback_reason holds the cause.
    DeploymentMode mode{};
    std::string deployed_hash{};
    // Defaults to Ok, so a record whose health was never assigned looks healthy.
    DeploymentHealth health_status{};
    std::optional<std::string> fallback_reason{};  // why a requested link became something else
    std::optional<std::string> last_error{};
    // The three times are kept as text and not parsed, so equality compares their spelling: the
    // same instant written in two formats counts as different.
    std::string last_checked_at{};
    std::string created_at{};
    std::string updated_at{};

    // Covers the timestamps too. Two readings of one deployment that differ only in
    // last_checked_at are unequal, so this does not answer whether the deployment itself changed.
    bool operator==(const SkillDeploymentRecord&) const = default;
};

// The answer for one project deployment. It has no success flag or error text; the outcome is
// expressed as a health value, which is Ok until it is set.
struct ProjectDeploymentResult {
    std::string deployment_id{};
    std::string target_path{};
    DeploymentHealth status{};
    // Where the project's own copy was moved when both sides were kept.
    std::optional<std::string> preserved_path{};

    bool operator==(const ProjectDeploymentResult&) const = default;
};

// The outcome for one target, so that several targets can succeed or fail independently in one
// answer, as in CloudInstallResult.
struct DeploymentTargetResult {
    // Tells which of the next two fields to read: AgentGlobal goes with target_instance_id,
    // Project with target_project_root.
    DeploymentScope target_kind{};
    std::optional<std::string> target_instance_id{};   // agent targets
    std::optional<std::string> target_project_root{};  // project targets
    // Not optional, so a result without a deployment can only show that as an empty text.
    std::string deployment_id{};
    std::string target_path{};
    // Starts as false, so a result that is returned before it is completed reads as a failure
    // rather than a success.
    bool success = false;
    std::optional<std::string> error{};

    bool operator==(const DeploymentTargetResult&) const = default;
};

// Reports how a deployment whose link had been replaced was settled, with action naming the choice
// among keeping the target, using the library or keeping both.
struct LinkReplacedResolution {
    std::string deployment_id{};
    std::string target_path{};
    LinkReplacedAction action{};
    std::optional<std::string> preserved_path{};  // where the replacing folder was kept, if it was
    // Tells the reader whether deployment_id still refers to an existing deployment.
    bool deployment_removed = false;

    bool operator==(const LinkReplacedResolution&) const = default;
};

// Unlike SpaceMigrationCounts, which is answered as one text, these counts have a RecordDef and
// are written as an object.
struct RehomeSummary {
    std::uint64_t moved = 0;
    std::uint64_t skipped = 0;

    bool operator==(const RehomeSummary&) const = default;
};

// Four separate tallies. skipped and refused are counted apart, so adding them together loses a
// distinction the reader is given.
struct DeploymentIntentOutcome {
    std::uint64_t restored = 0;
    std::uint64_t skipped = 0;
    std::uint64_t satisfied = 0;
    std::uint64_t refused = 0;

    bool operator==(const DeploymentIntentOutcome&) const = default;
};

}  // namespace orvane_lib::records

namespace orvane_lib::records::json {

template <>
struct RecordDef<records::SkillDeploymentRecord> {
    static constexpr std::string_view name = "SkillDeploymentRecord";
    // The enum members are written with the words from enums.hpp:
    // DeploymentHealth::LocallyModified becomes "locally_modified" under "healthStatus", and
    // DeploymentScope::AgentGlobal becomes "agent_global" under "scope".
    static inline const auto fields = std::make_tuple(
        field("id", &records::SkillDeploymentRecord::id),
        field("librarySkillId", &records::SkillDeploymentRecord::library_skill_id),
        field("targetPath", &records::SkillDeploymentRecord::target_path),
        field("scope", &records::SkillDeploymentRecord::scope),
        field("agentInstanceId", &records::SkillDeploymentRecord::agent_instance_id),
        field("toolType", &records::SkillDeploymentRecord::tool_type),
        field("projectId", &records::SkillDeploymentRecord::project_id),
        field("projectRoot", &records::SkillDeploymentRecord::project_root),
        field("mode", &records::SkillDeploymentRecord::mode),
        field("deployedHash", &records::SkillDeploymentRecord::deployed_hash),
        field("healthStatus", &records::SkillDeploymentRecord::health_status),
        field("fallbackReason", &records::SkillDeploymentRecord::fallback_reason),
        field("lastError", &records::SkillDeploymentRecord::last_error),
        field("lastCheckedAt", &records::SkillDeploymentRecord::last_checked_at),
        field("createdAt", &records::SkillDeploymentRecord::created_at),
        field("updatedAt", &records::SkillDeploymentRecord::updated_at));
};

template <>
struct RecordDef<records::ProjectDeploymentResult> {
    static constexpr std::string_view name = "ProjectDeploymentResult";
    // "preservedPath" is registered with Presence::OmitWhenAbsent, while the same key in
    // LinkReplacedResolution is not, so the two answers differ in shape when nothing was
    // preserved. The health value is called "status" here but "healthStatus" in
    // SkillDeploymentRecord.
    static inline const auto fields = std::make_tuple(
        field("deploymentId", &records::ProjectDeploymentResult::deployment_id),
        field("targetPath", &records::ProjectDeploymentResult::target_path),
        field("status", &records::ProjectDeploymentResult::status),
        field("preservedPath", &records::ProjectDeploymentResult::preserved_path, Presence::OmitWhenAbsent));
};

template <>
struct RecordDef<records::DeploymentTargetResult> {
    static constexpr std::string_view name = "DeploymentTargetResult";
    // The scope appears as "targetKind" here and as "scope" in SkillDeploymentRecord, with the
    // same words, "agent_global" and "project".
    static inline const auto fields = std::make_tuple(
        field("targetKind", &records::DeploymentTargetResult::target_kind),
        field("targetInstanceId", &records::DeploymentTargetResult::target_instance_id),
        field("targetProjectRoot", &records::DeploymentTargetResult::target_project_root),
        field("deploymentId", &records::DeploymentTargetResult::deployment_id),
        field("targetPath", &records::DeploymentTargetResult::target_path),
        field("success", &records::DeploymentTargetResult::success),
        field("error", &records::DeploymentTargetResult::error));
};

template <>
struct RecordDef<records::LinkReplacedResolution> {
    static constexpr std::string_view name = "LinkReplacedResolution";
    static inline const auto fields = std::make_tuple(
        field("deploymentId", &records::LinkReplacedResolution::deployment_id),
        field("targetPath", &records::LinkReplacedResolution::target_path),
        field("action", &records::LinkReplacedResolution::action),
        field("preservedPath", &records::LinkReplacedResolution::preserved_path),
        field("deploymentRemoved", &records::LinkReplacedResolution::deployment_removed));
};

template <>
struct RecordDef<records::RehomeSummary> {
    static constexpr std::string_view name = "RehomeSummary";
    static inline const auto fields = std::make_tuple(field("moved", &records::RehomeSummary::moved),
                                                      field("skipped", &records::RehomeSummary::skipped));
};

template <>
struct RecordDef<records::DeploymentIntentOutcome> {
    static constexpr std::string_view name = "DeploymentIntentOutcome";
    // The keys equal the member names because they are single words; a longer name would need the
    // camelCase form used elsewhere.
    static inline const auto fields = std::make_tuple(field("restored", &records::DeploymentIntentOutcome::restored),
                                                      field("skipped", &records::DeploymentIntentOutcome::skipped),
                                                      field("satisfied", &records::DeploymentIntentOutcome::satisfied),
                                                      field("refused", &records::DeploymentIntentOutcome::refused));
};

}  // namespace orvane_lib::records::json
