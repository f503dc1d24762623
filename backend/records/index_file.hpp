// The library identity index file kept beside each library folder: the folder's cloud bindings
// (claims), one per cloud user. Written in the pretty form (json::to_json_pretty) and read back
// from the file's text (json::from_json_text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/records/enums.hpp"
#include "backend/records/json/codec.hpp"

namespace orvane_lib::records {

// The only layout written so far; a file with another version is left alone by the loader.
inline constexpr std::uint32_t index_schema_version = 1;

struct IndexClaim {
    std::string owner_user_id;
    std::string library_skill_id;
    std::string cloud_skill_id;
    std::string workspace_id;
    CloudWorkspaceType workspace_type{};
    std::string base_version;
    std::string base_hash;
    std::string latest_cloud_version;
    std::string latest_cloud_hash;
    std::optional<std::string> listing_hash{};
    std::string updated_at;  // RFC 3339, UTC; the same text for all claims collected together

    bool operator==(const IndexClaim&) const = default;
};

struct IndexFile {
    std::uint32_t schema_version = index_schema_version;
    std::string rel_path;
    std::vector<IndexClaim> claims{};

    bool operator==(const IndexFile&) const = default;
};

}  // namespace orvane_lib::records

namespace orvane_lib::records::json {

template <>
struct RecordDef<records::IndexClaim> {
    using R = records::IndexClaim;
    static constexpr std::string_view name = "IndexClaim";
    static inline const auto fields = std::make_tuple(
        field("ownerUserId", &R::owner_user_id), field("librarySkillId", &R::library_skill_id),
        field("cloudSkillId", &R::cloud_skill_id), field("workspaceId", &R::workspace_id),
        field("workspaceType", &R::workspace_type), field("baseVersion", &R::base_version),
        field("baseHash", &R::base_hash), field("latestCloudVersion", &R::latest_cloud_version),
        field("latestCloudHash", &R::latest_cloud_hash), field("listingHash", &R::listing_hash),
        field("updatedAt", &R::updated_at));
};

// A file without `claims` holds no claims; an explicit null is a broken file, not an empty one.
template <>
struct RecordDef<records::IndexFile> {
    using R = records::IndexFile;
    static constexpr std::string_view name = "IndexFile";
    static inline const auto fields = std::make_tuple(
        field("schemaVersion", &R::schema_version), field("relPath", &R::rel_path),
        defaulted("claims", &R::claims, std::vector<records::IndexClaim>{}));
};

}  // namespace orvane_lib::records::json
