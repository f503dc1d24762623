// Answers of the cloud-space commands: claim reconciliation and confirmation, cloud install, fork
// and relocation into a space, and where an upload lands. All are written only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "backend/records/cloud.hpp"
#include "backend/records/deployment.hpp"
#include "backend/records/enums.hpp"
#include "backend/records/json/codec.hpp"

namespace orvane_lib::records {

// One local skill folder tied to a cloud skill and to a particular version of it. The same type
// carries claims made by reconciliation and claims the user confirmed, so match_kind is what tells
// them apart.
struct CloudClaimMatch {
    std::string rel_path;
    std::string slug;
    std::string workspace_id;
    std::string cloud_skill_id;
    std::string version_id;
    // Absent when the version has no number, as in CloudVersionRef; version_id is the field that
    // is required.
    std::optional<std::string> version_no{};
    // Plain text rather than an enum, so a misspelt word would compile and reach the reader
    // unchanged.
    std::string match_kind;  // "latest", "older" or "confirmed"

    bool operator==(const CloudClaimMatch&) const = default;
};

// A local folder paired with a possible cloud skill, for the user to decide on. A
// CloudClaimConfirmation sends most of this back, together with a base version and a version list
// that are not held here, so a field dropped from this record can leave the confirmation without
// its source.
struct CloudClaimCandidate {
    std::string rel_path;
    std::string local_title;
    std::string slug;
    std::string workspace_id;
    // The empty braces give the first enumerator, Personal, so a producer that forgets this field
    // reports "personal" with no compiler warning about it.
    CloudWorkspaceType workspace_type{};
    std::string cloud_skill_id;
    std::optional<std::string> cloud_skill_name{};  // the listing's name, if any
    // Kept apart from slug above; the confirmation repeats only this one.
    std::string cloud_slug;
    std::string local_hash;
    std::string local_updated_at;
    std::string cloud_latest_version_id;
    std::optional<std::string> cloud_latest_version_no{};
    std::string cloud_latest_hash;
    // Holds the whole listing, including its name, so cloud_skill_name must be filled from the
    // same listing or the two would disagree.
    std::optional<CloudSkillListing> listing{};

    bool operator==(const CloudClaimCandidate&) const = default;
};

// Describes the local side and the workspace only. It has no cloud skill id, version or listing,
// since there is no cloud skill to take them from.
struct CloudClaimMissing {
    std::string rel_path;
    std::string local_title;
    std::string slug;
    std::string workspace_id;
    CloudWorkspaceType workspace_type{};
    std::string local_hash;

    bool operator==(const CloudClaimMissing&) const = default;
};

// Errors travel as list entries inside CloudClaimResult, so a failure on one skill can be reported
// beside the claims that succeeded.
struct CloudClaimError {
    std::optional<std::string> rel_path{};  // absent when no single skill is concerned
    std::string message;

    bool operator==(const CloudClaimError&) const = default;
};

// A confirmation fills only `claimed` and `errors`; the other lists stay empty and
// `created_records` stays 0.
struct CloudClaimResult {
    std::vector<CloudClaimMatch> claimed{};
    // Not derivable from claimed.size(): after a confirmation, claimed may have entries while this
    // is still 0.
    std::uint64_t created_records = 0;
    // Shares its element type with conflicts, so the list an entry is put in is the only thing
    // that tells the two cases apart.
    std::vector<CloudClaimCandidate> needs_confirmation{};
    std::vector<CloudClaimCandidate> conflicts{};
    std::vector<CloudClaimMissing> cloud_missing{};
    std::vector<std::string> skipped_workspaces{};  // no folder for them under `.spaces`
    std::vector<CloudClaimError> errors{};

    bool operator==(const CloudClaimResult&) const = default;
};

// The skill's library id plus one result per deployment target. Success is recorded in the
// entries, not here, so a reader has to look through deployments to find a target that failed.
struct CloudInstallResult {
    std::string library_skill_id;
    std::vector<DeploymentTargetResult> deployments{};

    bool operator==(const CloudInstallResult&) const = default;
};

struct SpaceForkResult {
    std::string library_skill_id;
    std::string slug;
    std::string rel_path;
    std::string library_path;

    bool operator==(const SpaceForkResult&) const = default;
};

// Starts with the same four fields as SpaceForkResult and adds what happened to the links. A
// relinked count of 0 does not by itself mean that nothing moved; already_in_place says that.
struct SpaceRelocateResult {
    std::string library_skill_id;
    std::string slug;
    std::string rel_path;
    std::string library_path;
    std::uint64_t relinked = 0;
    bool already_in_place = false;

    bool operator==(const SpaceRelocateResult&) const = default;
};

// The library entry an upload will use. reused_existing and forked are independent flags, and the
// type does not rule out combinations, so the producer must keep them consistent with
// pending_landing.
struct SpaceUploadTarget {
    std::string library_skill_id;
    std::string slug;
    std::string rel_path;
    std::string library_path;
    bool reused_existing = false;
    bool forked = false;
    // The three optional cloud values are separate: the type allows a cloud skill id without a
    // base version or hash, so test the one that is needed.
    std::optional<std::string> cloud_skill_id{};
    std::optional<std::string> base_version{};
    std::optional<std::string> base_hash{};
    std::vector<std::string> attribution_workspace_ids{};
    std::optional<std::string> pending_landing{};  // "fork" or "relocate" when planned but not done

    bool operator==(const SpaceUploadTarget&) const = default;
};

// Names the library entry that stands in the way of an upload. same_content starts as false, so a
// producer that makes no comparison reports the contents as different.
struct SpaceUploadConflict {
    std::string existing_library_skill_id;
    std::string existing_name;
    std::string existing_rel_path;
    bool same_content = false;

    bool operator==(const SpaceUploadConflict&) const = default;
};

// Either a usable target or a conflict, never both. A default-constructed resolution holds the
// first alternative, an empty SpaceUploadTarget, and so looks like a ready answer; set value
// explicitly. Two resolutions are equal only when they hold the same alternative with equal
// contents.
struct SpaceUploadResolution {
    std::variant<SpaceUploadTarget, SpaceUploadConflict> value;

    bool operator==(const SpaceUploadResolution&) const = default;
};

// The counts of moving library entities into their spaces; the command answers them as one text.
struct SpaceMigrationCounts {
    // This struct has no RecordDef below; summary_text is how it becomes output, so a count added
    // here must also be added there.
    std::uint64_t moved = 0;
    std::uint64_t relinked = 0;
    std::uint64_t kept_flat = 0;
    std::uint64_t degraded = 0;

    bool operator==(const SpaceMigrationCounts&) const = default;
};

// "moved=2 relinked=3 kept_flat=1 degraded=0"
inline std::string summary_text(const SpaceMigrationCounts& c) {
    // The placeholders are filled by position and all four counts have the same type, so swapped
    // arguments would compile and print a number under the wrong label.
    return fmt::format("moved={} relinked={} kept_flat={} degraded={}", c.moved, c.relinked, c.kept_flat, c.degraded);
}

}  // namespace orvane_lib::records

namespace orvane_lib::records::json {

// Each entry pairs a JSON key with a member pointer. Renaming the C++ member leaves the key alone,
// while changing the string changes what the front end receives.
template <>
struct RecordDef<records::CloudClaimMatch> {
    using R = records::CloudClaimMatch;
    static constexpr std::string_view name = "CloudClaimMatch";
    static inline const auto fields = std::make_tuple(
        field("relPath", &R::rel_path), field("slug", &R::slug), field("workspaceId", &R::workspace_id),
        field("cloudSkillId", &R::cloud_skill_id), field("versionId", &R::version_id),
        field("versionNo", &R::version_no), field("matchKind", &R::match_kind));
};

template <>
struct RecordDef<records::CloudClaimCandidate> {
    using R = records::CloudClaimCandidate;
    static constexpr std::string_view name = "CloudClaimCandidate";
    // The latest-version keys start with "cloudLatest" here but with "latest" in
    // CloudClaimConfirmation, so a candidate cannot be sent back unchanged as a confirmation.
    static inline const auto fields = std::make_tuple(
        field("relPath", &R::rel_path), field("localTitle", &R::local_title), field("slug", &R::slug),
        field("workspaceId", &R::workspace_id), field("workspaceType", &R::workspace_type),
        field("cloudSkillId", &R::cloud_skill_id), field("cloudSkillName", &R::cloud_skill_name),
        field("cloudSlug", &R::cloud_slug), field("localHash", &R::local_hash),
        field("localUpdatedAt", &R::local_updated_at), field("cloudLatestVersionId", &R::cloud_latest_version_id),
        field("cloudLatestVersionNo", &R::cloud_latest_version_no), field("cloudLatestHash", &R::cloud_latest_hash),
        field("listing", &R::listing));
};

template <>
struct RecordDef<records::CloudClaimMissing> {
    using R = records::CloudClaimMissing;
    static constexpr std::string_view name = "CloudClaimMissing";
    static inline const auto fields = std::make_tuple(
        field("relPath", &R::rel_path), field("localTitle", &R::local_title), field("slug", &R::slug),
        field("workspaceId", &R::workspace_id), field("workspaceType", &R::workspace_type),
        field("localHash", &R::local_hash));
};

template <>
struct RecordDef<records::CloudClaimError> {
    using R = records::CloudClaimError;
    static constexpr std::string_view name = "CloudClaimError";
    static inline const auto fields = std::make_tuple(field("relPath", &R::rel_path), field("message", &R::message));
};

// The nested lists rely on the RecordDef specialisations above for their elements.
template <>
struct RecordDef<records::CloudClaimResult> {
    using R = records::CloudClaimResult;
    static constexpr std::string_view name = "CloudClaimResult";
    static inline const auto fields = std::make_tuple(
        field("claimed", &R::claimed), field("createdRecords", &R::created_records),
        field("needsConfirmation", &R::needs_confirmation), field("conflicts", &R::conflicts),
        field("cloudMissing", &R::cloud_missing), field("skippedWorkspaces", &R::skipped_workspaces),
        field("errors", &R::errors));
};

template <>
struct RecordDef<records::CloudInstallResult> {
    using R = records::CloudInstallResult;
    static constexpr std::string_view name = "CloudInstallResult";
    // The elements of deployments are described by the RecordDef of DeploymentTargetResult in
    // deployment.hpp.
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id),
                                                      field("deployments", &R::deployments));
};

template <>
struct RecordDef<records::SpaceForkResult> {
    using R = records::SpaceForkResult;
    static constexpr std::string_view name = "SpaceForkResult";
    static inline const auto fields = std::make_tuple(field("librarySkillId", &R::library_skill_id),
                                                      field("slug", &R::slug), field("relPath", &R::rel_path),
                                                      field("libraryPath", &R::library_path));
};

template <>
struct RecordDef<records::SpaceRelocateResult> {
    using R = records::SpaceRelocateResult;
    static constexpr std::string_view name = "SpaceRelocateResult";
    static inline const auto fields = std::make_tuple(
        field("librarySkillId", &R::library_skill_id), field("slug", &R::slug), field("relPath", &R::rel_path),
        field("libraryPath", &R::library_path), field("relinked", &R::relinked),
        field("alreadyInPlace", &R::already_in_place));
};

template <>
struct RecordDef<records::SpaceUploadTarget> {
    using R = records::SpaceUploadTarget;
    static constexpr std::string_view name = "SpaceUploadTarget";
    // A member added to SpaceUploadTarget must also be listed here, because nothing ties the tuple
    // to the struct and a forgotten one would compile.
    static inline const auto fields = std::make_tuple(
        field("librarySkillId", &R::library_skill_id), field("slug", &R::slug), field("relPath", &R::rel_path),
        field("libraryPath", &R::library_path), field("reusedExisting", &R::reused_existing),
        field("forked", &R::forked), field("cloudSkillId", &R::cloud_skill_id), field("baseVersion", &R::base_version),
        field("baseHash", &R::base_hash), field("attributionWorkspaceIds", &R::attribution_workspace_ids),
        field("pendingLanding", &R::pending_landing));
};

template <>
struct RecordDef<records::SpaceUploadConflict> {
    using R = records::SpaceUploadConflict;
    static constexpr std::string_view name = "SpaceUploadConflict";
    static inline const auto fields = std::make_tuple(
        field("existingLibrarySkillId", &R::existing_library_skill_id), field("existingName", &R::existing_name),
        field("existingRelPath", &R::existing_rel_path), field("sameContent", &R::same_content));
};

template <>
struct TaggedDef<records::SpaceUploadResolution> {
    static constexpr std::string_view name = "SpaceUploadResolution";
    // The words stand in the order of the variant's alternatives: "ready" for SpaceUploadTarget at
    // index 0, "conflict" for SpaceUploadConflict at index 1. Reordering one list without the
    // other would label a conflict as ready.
    static constexpr auto words = std::to_array<std::string_view>({"ready", "conflict"});
};

}  // namespace orvane_lib::records::json
