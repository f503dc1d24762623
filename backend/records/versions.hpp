// Local version snapshots of a skill folder, as answered by the upload preparation.
#pragma once

#include <string>

#include "backend/records/json/codec.hpp"
#include "backend/records/skill_folder.hpp"

namespace orvane_lib::records {

// The content hash appears twice, here and inside manifest; the type doesn't tie the two together,
// so whoever builds the record sets both.
struct LocalSkillVersion {
    std::string id{};
    std::string skill_path{};
    std::string version_no{};
    std::string content_hash{};
    SkillManifest manifest{};
    // Text, not the numeric milliseconds that ScannedSkill uses for its created_at.
    std::string created_at{};  // as stored

    bool operator==(const LocalSkillVersion&) const = default;
};

// Its own manifest stands beside the one inside local_version, and both are written to the JSON.
struct LocalSkillVersionDetail {
    SkillManifest manifest{};
    // A plain member rather than an optional, so a default-built detail holds a blank version, not
    // an absent one.
    LocalSkillVersion local_version{};  // always present: an existing snapshot or a new one

    bool operator==(const LocalSkillVersionDetail&) const = default;
};

}  // namespace orvane_lib::records

namespace orvane_lib::records::json {

template <>
struct RecordDef<records::LocalSkillVersion> {
    static constexpr std::string_view name = "LocalSkillVersion";
    // The manifest nests through the RecordDef of SkillManifest in skill_folder.hpp, so its
    // declaredIcon key is missing when the snapshot has no declared icon.
    static inline const auto fields = std::make_tuple(field("id", &records::LocalSkillVersion::id),
                                                      field("skillPath", &records::LocalSkillVersion::skill_path),
                                                      field("versionNo", &records::LocalSkillVersion::version_no),
                                                      field("contentHash", &records::LocalSkillVersion::content_hash),
                                                      field("manifest", &records::LocalSkillVersion::manifest),
                                                      field("createdAt", &records::LocalSkillVersion::created_at));
};

template <>
struct RecordDef<records::LocalSkillVersionDetail> {
    static constexpr std::string_view name = "LocalSkillVersionDetail";
    static inline const auto fields = std::make_tuple(
        field("manifest", &records::LocalSkillVersionDetail::manifest),
        field("localVersion", &records::LocalSkillVersionDetail::local_version));
};

}  // namespace orvane_lib::records::json
