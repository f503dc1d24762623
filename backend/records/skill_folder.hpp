// A skill folder's manifest as it crosses the command interface and as it is stored in the
// manifest column of library and local version rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/records/json/codec.hpp"

namespace orvane_lib::records {

struct ManifestFile {
    std::string path{};  // relative to the skill folder
    std::string blob_hash{};
    std::uint64_t size = 0;
    std::optional<std::string> mime{};  // none when the extension has no known media type
    bool executable = false;

    bool operator==(const ManifestFile&) const = default;
};

struct SkillManifest {
    std::string root_path{};
    std::string content_hash{};
    std::uint64_t total_size = 0;
    std::vector<ManifestFile> files{};
    // Left out of the JSON entirely when absent, so a stored manifest without an icon keeps
    // exactly four keys.
    std::optional<std::string> declared_icon{};

    bool operator==(const SkillManifest&) const = default;
};

// Listing library skills needs only the declared icon of each stored manifest; reading this
// instead of a SkillManifest skips the file list without building it.
struct DeclaredIconProjection {
    std::optional<std::string> declared_icon{};

    bool operator==(const DeclaredIconProjection&) const = default;
};

}  // namespace orvane_lib::records

namespace orvane_lib::records::json {

template <>
struct RecordDef<records::ManifestFile> {
    static constexpr std::string_view name = "ManifestFile";
    static inline const auto fields = std::make_tuple(
        field("path", &records::ManifestFile::path), field("blobHash", &records::ManifestFile::blob_hash),
        field("size", &records::ManifestFile::size), field("mime", &records::ManifestFile::mime),
        field("executable", &records::ManifestFile::executable));
};

template <>
struct RecordDef<records::SkillManifest> {
    static constexpr std::string_view name = "SkillManifest";
    static inline const auto fields = std::make_tuple(
        field("rootPath", &records::SkillManifest::root_path),
        field("contentHash", &records::SkillManifest::content_hash),
        field("totalSize", &records::SkillManifest::total_size), field("files", &records::SkillManifest::files),
        field("declaredIcon", &records::SkillManifest::declared_icon, Presence::OmitWhenAbsent));
};

template <>
struct RecordDef<records::DeclaredIconProjection> {
    static constexpr std::string_view name = "DeclaredIconProjection";
    static inline const auto fields = std::make_tuple(
        field("declaredIcon", &records::DeclaredIconProjection::declared_icon));
};

}  // namespace orvane_lib::records::json
