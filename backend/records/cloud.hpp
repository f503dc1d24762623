// Cloud data that the front end fetched and hands to the cloud-space commands: downloaded files,
// version references, listings, observed latest versions, workspace contents for a claim
// reconciliation and the user's claim decisions. Only the listing is ever written back (inside the
// claim results).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/records/enums.hpp"
#include "backend/records/json/codec.hpp"

namespace orvane_lib::records {

// Optional and list members start empty, so a record can be built naming only what it has, while
// leaving out a required text is still flagged by the compiler.

struct CloudVersionRef {
    std::string version_id;
    std::optional<std::string> version_no{};
    std::string content_hash;

    bool operator==(const CloudVersionRef&) const = default;
};

// Every field may be absent; absent tags are not the same as an empty tag list. The display style
// stays free text here: the listing comes from the cloud and is not held to the local words.
struct CloudSkillListing {
    std::optional<std::string> name{};
    std::optional<std::string> description{};
    std::optional<std::string> icon{};
    std::optional<std::string> cover{};
    std::optional<std::string> display_style{};
    std::optional<std::string> version{};
    std::optional<std::vector<std::string>> tags{};
    std::optional<std::int64_t> icon_tone{};

    bool operator==(const CloudSkillListing&) const = default;
};

struct DownloadedSkillFile {
    std::string path;  // relative to the skill folder, as in the manifest's file list
    std::vector<std::uint8_t> content{};

    bool operator==(const DownloadedSkillFile&) const = default;
};

struct LibraryCloudObservation {
    std::string cloud_skill_id;
    std::string latest_version;
    std::string latest_hash;

    bool operator==(const LibraryCloudObservation&) const = default;
};

struct CloudReclaimSkill {
    std::string cloud_skill_id;
    std::string slug;
    std::string latest_version_id;
    std::optional<std::string> latest_version_no{};
    std::string latest_hash;
    std::optional<CloudSkillListing> listing{};
    std::vector<CloudVersionRef> versions{};  // lets a local copy of an older version be recognised

    bool operator==(const CloudReclaimSkill&) const = default;
};

struct CloudReclaimWorkspace {
    std::string workspace_id;  // also the folder name under the library's `.spaces`
    CloudWorkspaceType workspace_type{};
    std::vector<CloudReclaimSkill> skills{};

    bool operator==(const CloudReclaimWorkspace&) const = default;
};

// Repeats what the candidate reported; the confirming command checks all of it again.
struct CloudClaimConfirmation {
    std::string rel_path;
    std::string workspace_id;
    CloudWorkspaceType workspace_type{};
    std::string cloud_skill_id;
    std::string cloud_slug;
    std::string local_hash;
    std::string latest_version_id;
    std::optional<std::string> latest_version_no{};
    std::string latest_hash;
    std::string base_version_id;
    std::optional<std::string> base_version_no{};
    std::string base_hash;
    std::vector<CloudVersionRef> versions{};
    std::optional<CloudSkillListing> listing{};
    ClaimAction action = ClaimAction::Defer;

    bool operator==(const CloudClaimConfirmation&) const = default;
};

}  // namespace orvane_lib::records

namespace orvane_lib::records::json {

template <>
struct RecordDef<records::CloudVersionRef> {
    using R = records::CloudVersionRef;
    static constexpr std::string_view name = "CloudVersionRef";
    static inline const auto fields = std::make_tuple(
        field("versionId", &R::version_id), field("versionNo", &R::version_no), field("contentHash", &R::content_hash));
};

template <>
struct RecordDef<records::CloudSkillListing> {
    using R = records::CloudSkillListing;
    static constexpr std::string_view name = "CloudSkillListing";
    static inline const auto fields = std::make_tuple(
        field("name", &R::name), field("description", &R::description), field("icon", &R::icon),
        field("cover", &R::cover), field("displayStyle", &R::display_style), field("version", &R::version),
        field("tags", &R::tags), field("iconTone", &R::icon_tone));
};

template <>
struct RecordDef<records::DownloadedSkillFile> {
    using R = records::DownloadedSkillFile;
    static constexpr std::string_view name = "DownloadedSkillFile";
    static inline const auto fields = std::make_tuple(field("path", &R::path), field("content", &R::content));
};

template <>
struct RecordDef<records::LibraryCloudObservation> {
    using R = records::LibraryCloudObservation;
    static constexpr std::string_view name = "LibraryCloudObservation";
    static inline const auto fields = std::make_tuple(field("cloudSkillId", &R::cloud_skill_id),
                                                      field("latestVersion", &R::latest_version),
                                                      field("latestHash", &R::latest_hash));
};

template <>
struct RecordDef<records::CloudReclaimSkill> {
    using R = records::CloudReclaimSkill;
    static constexpr std::string_view name = "CloudReclaimSkill";
    static inline const auto fields = std::make_tuple(
        field("cloudSkillId", &R::cloud_skill_id), field("slug", &R::slug),
        field("latestVersionId", &R::latest_version_id), field("latestVersionNo", &R::latest_version_no),
        field("latestHash", &R::latest_hash), field("listing", &R::listing),
        defaulted("versions", &R::versions, std::vector<records::CloudVersionRef>{}));
};

template <>
struct RecordDef<records::CloudReclaimWorkspace> {
    using R = records::CloudReclaimWorkspace;
    static constexpr std::string_view name = "CloudReclaimWorkspace";
    static inline const auto fields = std::make_tuple(field("workspaceId", &R::workspace_id),
                                                      field("workspaceType", &R::workspace_type),
                                                      field("skills", &R::skills));
};

template <>
struct RecordDef<records::CloudClaimConfirmation> {
    using R = records::CloudClaimConfirmation;
    static constexpr std::string_view name = "CloudClaimConfirmation";
    static inline const auto fields = std::make_tuple(
        field("relPath", &R::rel_path), field("workspaceId", &R::workspace_id),
        field("workspaceType", &R::workspace_type), field("cloudSkillId", &R::cloud_skill_id),
        field("cloudSlug", &R::cloud_slug), field("localHash", &R::local_hash),
        field("latestVersionId", &R::latest_version_id), field("latestVersionNo", &R::latest_version_no),
        field("latestHash", &R::latest_hash), field("baseVersionId", &R::base_version_id),
        field("baseVersionNo", &R::base_version_no), field("baseHash", &R::base_hash),
        defaulted("versions", &R::versions, std::vector<records::CloudVersionRef>{}), field("listing", &R::listing),
        defaulted("action", &R::action, records::ClaimAction::Defer));
};

}  // namespace orvane_lib::records::json
