// The local library as the front end sees it (the listing with attributions and deployments),
// the user's choices for an ingest, and the answers of the library commands.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records/deployment.hpp"
#include "backend/records/enums.hpp"
#include "backend/records/json/codec.hpp"

namespace orvane_lib::records {

// A library skill's own creation or update time. Rows stamped by SQLite's datetime('now') hold
// "YYYY-MM-DD HH:MM:SS", which is UTC but does not say so; the listing writes such texts as
// ISO 8601 UTC ("...T...Z") so the front end does not read them as local time, and leaves texts
// that already carry a "T", a "+" offset or a trailing "Z" alone. Memory keeps the stored text
// itself: only the JSON form changes, never what goes back into the row.
struct NormalizedTimestamp {
    std::string stored{};

    bool operator==(const NormalizedTimestamp&) const = default;
};

// The text a NormalizedTimestamp is written as.
std::string normalized_timestamp(std::string_view stored);

// One library skill with its tags, as the database holds it. Never a JSON object of its own: its
// fields open every LibrarySkillListItem.
struct LibrarySkillRecord {
    std::string id{};
    std::string slug{};
    std::string rel_path{};  // relative to the library root
    std::string title{};
    std::optional<std::string> description{};
    std::optional<std::string> version{};
    std::optional<std::string> icon{};
    std::optional<IconSource> icon_source{};
    std::uint8_t icon_tone = 0;
    std::optional<std::string> cover_blob_ref{};
    DisplayStyle display_style{};
    std::string content_hash{};
    std::string manifest_json{};  // compact SkillManifest text, written as one JSON string
    std::optional<std::string> display_name{};
    std::optional<std::string> display_description{};
    std::optional<std::string> display_version{};
    std::vector<std::string> tags{};  // in slot order
    NormalizedTimestamp created_at{};
    NormalizedTimestamp updated_at{};

    bool operator==(const LibrarySkillRecord&) const = default;
};

// One cloud identity of a library skill for one owner; timestamps are written as stored.
struct LibrarySkillAttribution {
    std::string library_skill_id{};
    std::string owner_user_id{};
    std::string cloud_skill_id{};
    std::string workspace_id{};
    CloudWorkspaceType workspace_type{};
    std::string base_version{};
    std::string base_hash{};
    std::string latest_cloud_version{};
    std::string latest_cloud_hash{};
    std::optional<std::string> listing_hash{};
    std::string created_at{};
    std::string updated_at{};

    bool operator==(const LibrarySkillAttribution&) const = default;
};

// One element of the library listing: the record's fields inline, then what the listing adds.
struct LibrarySkillListItem {
    LibrarySkillRecord record{};
    std::optional<LibrarySkillAttribution> attribution{};
    std::vector<std::string> attribution_workspace_ids{};
    ListingActionState action_state{};
    ListingSyncState listing_sync_state{};
    LibrarySkillSource source{};
    std::string library_path{};
    std::optional<std::uint64_t> created_at_ms{};   // milliseconds since the Unix epoch
    std::optional<std::uint64_t> modified_at_ms{};  // milliseconds since the Unix epoch
    std::vector<SkillDeploymentRecord> deployments{};
    std::optional<std::string> declared_icon{};

    bool operator==(const LibrarySkillListItem&) const = default;
};

// The user's choices for an ingest, read from a command argument. The display style stays plain
// text here; the ingest step decides what to make of it.
struct IngestOverrides {
    std::optional<std::string> display_name{};
    std::optional<std::string> display_description{};
    std::optional<std::string> display_version{};
    std::optional<std::string> icon{};
    std::optional<std::string> cover_blob_ref{};
    std::optional<std::string> display_style{};
    std::optional<std::uint8_t> icon_tone{};
    std::vector<std::string> tags{};  // empty when the key is missing; null is an error

    bool operator==(const IngestOverrides&) const = default;
};

// The `projectRoots` argument of an ingest: read as a plain map, never as a record.
using ProjectRoots = std::map<std::string, std::string>;

struct IngestResult {
    std::string library_skill_id{};
    std::string slug{};
    std::string library_path{};
    std::vector<std::string> ingested_paths{};
    std::vector<std::string> frozen_paths{};  // requested folders whose content differed
    std::optional<std::string> icon{};
    std::optional<IconSource> icon_source{};
    std::optional<std::string> cover_blob_ref{};
    DisplayStyle display_style{};
    std::uint8_t icon_tone = 0;
    std::vector<std::string> tags{};

    bool operator==(const IngestResult&) const = default;
};

struct CopyToAgentsResult {
    std::vector<std::string> copied{};
    std::vector<std::string> errors{};

    bool operator==(const CopyToAgentsResult&) const = default;
};

}  // namespace orvane_lib::records

namespace orvane_lib::records::json {

// Written only: the listing is never read back, and a reader could not recover the stored text.
template <>
struct Form<records::NormalizedTimestamp> {
    static void write(Writer& w, const records::NormalizedTimestamp& v) {
        w.string(records::normalized_timestamp(v.stored));
    }
};

template <>
struct RecordDef<records::LibrarySkillRecord> {
    static constexpr std::string_view name = "LibrarySkillRecord";
    static inline const auto fields = std::make_tuple(
        field("id", &records::LibrarySkillRecord::id), field("slug", &records::LibrarySkillRecord::slug),
        field("relPath", &records::LibrarySkillRecord::rel_path), field("title", &records::LibrarySkillRecord::title),
        field("description", &records::LibrarySkillRecord::description),
        field("version", &records::LibrarySkillRecord::version), field("icon", &records::LibrarySkillRecord::icon),
        field("iconSource", &records::LibrarySkillRecord::icon_source),
        field("iconTone", &records::LibrarySkillRecord::icon_tone),
        field("coverBlobRef", &records::LibrarySkillRecord::cover_blob_ref),
        field("displayStyle", &records::LibrarySkillRecord::display_style),
        field("contentHash", &records::LibrarySkillRecord::content_hash),
        field("manifestJson", &records::LibrarySkillRecord::manifest_json),
        field("displayName", &records::LibrarySkillRecord::display_name),
        field("displayDescription", &records::LibrarySkillRecord::display_description),
        field("displayVersion", &records::LibrarySkillRecord::display_version),
        field("tags", &records::LibrarySkillRecord::tags), field("createdAt", &records::LibrarySkillRecord::created_at),
        field("updatedAt", &records::LibrarySkillRecord::updated_at));
};

template <>
struct RecordDef<records::LibrarySkillAttribution> {
    static constexpr std::string_view name = "LibrarySkillAttribution";
    static inline const auto fields = std::make_tuple(
        field("librarySkillId", &records::LibrarySkillAttribution::library_skill_id),
        field("ownerUserId", &records::LibrarySkillAttribution::owner_user_id),
        field("cloudSkillId", &records::LibrarySkillAttribution::cloud_skill_id),
        field("workspaceId", &records::LibrarySkillAttribution::workspace_id),
        field("workspaceType", &records::LibrarySkillAttribution::workspace_type),
        field("baseVersion", &records::LibrarySkillAttribution::base_version),
        field("baseHash", &records::LibrarySkillAttribution::base_hash),
        field("latestCloudVersion", &records::LibrarySkillAttribution::latest_cloud_version),
        field("latestCloudHash", &records::LibrarySkillAttribution::latest_cloud_hash),
        field("listingHash", &records::LibrarySkillAttribution::listing_hash),
        field("createdAt", &records::LibrarySkillAttribution::created_at),
        field("updatedAt", &records::LibrarySkillAttribution::updated_at));
};

template <>
struct RecordDef<records::LibrarySkillListItem> {
    static constexpr std::string_view name = "LibrarySkillListItem";
    static inline const auto fields = std::make_tuple(
        flatten(&records::LibrarySkillListItem::record),
        field("attribution", &records::LibrarySkillListItem::attribution),
        field("attributionWorkspaceIds", &records::LibrarySkillListItem::attribution_workspace_ids),
        field("actionState", &records::LibrarySkillListItem::action_state),
        field("listingSyncState", &records::LibrarySkillListItem::listing_sync_state),
        field("source", &records::LibrarySkillListItem::source),
        field("libraryPath", &records::LibrarySkillListItem::library_path),
        field("createdAtMs", &records::LibrarySkillListItem::created_at_ms),
        field("modifiedAtMs", &records::LibrarySkillListItem::modified_at_ms),
        field("deployments", &records::LibrarySkillListItem::deployments),
        field("declaredIcon", &records::LibrarySkillListItem::declared_icon));
};

template <>
struct RecordDef<records::IngestOverrides> {
    static constexpr std::string_view name = "IngestOverrides";
    static inline const auto fields = std::make_tuple(
        field("displayName", &records::IngestOverrides::display_name),
        field("displayDescription", &records::IngestOverrides::display_description),
        field("displayVersion", &records::IngestOverrides::display_version),
        field("icon", &records::IngestOverrides::icon),
        field("coverBlobRef", &records::IngestOverrides::cover_blob_ref),
        field("displayStyle", &records::IngestOverrides::display_style),
        field("iconTone", &records::IngestOverrides::icon_tone),
        defaulted("tags", &records::IngestOverrides::tags, std::vector<std::string>{}));
};

template <>
struct RecordDef<records::IngestResult> {
    static constexpr std::string_view name = "IngestResult";
    static inline const auto fields = std::make_tuple(
        field("librarySkillId", &records::IngestResult::library_skill_id), field("slug", &records::IngestResult::slug),
        field("libraryPath", &records::IngestResult::library_path),
        field("ingestedPaths", &records::IngestResult::ingested_paths),
        field("frozenPaths", &records::IngestResult::frozen_paths), field("icon", &records::IngestResult::icon),
        field("iconSource", &records::IngestResult::icon_source),
        field("coverBlobRef", &records::IngestResult::cover_blob_ref),
        field("displayStyle", &records::IngestResult::display_style),
        field("iconTone", &records::IngestResult::icon_tone), field("tags", &records::IngestResult::tags));
};

template <>
struct RecordDef<records::CopyToAgentsResult> {
    static constexpr std::string_view name = "CopyToAgentsResult";
    static inline const auto fields = std::make_tuple(field("copied", &records::CopyToAgentsResult::copied),
                                                      field("errors", &records::CopyToAgentsResult::errors));
};

}  // namespace orvane_lib::records::json
