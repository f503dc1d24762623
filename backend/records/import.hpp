// Records of a skill import: where it comes from, the sources found in pasted text, a fetched
// source with the skill folders found in it, and the marketplace's skill-detail response.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backend/records/json/codec.hpp"

namespace orvane_lib::records {

// The three kinds of import source. They live at namespace scope (and are named inside
// ImportSourceRef below) so that their member initialisers are usable by the variant.
struct GithubImportSource {
    std::string owner;
    std::string repo;
    std::optional<std::string> branch{};
    std::optional<std::string> commit{};
    std::optional<std::string> subpath{};       // where the skills lie inside the repository
    std::optional<std::string> skill_filter{};  // keeps only the skill of this name

    bool operator==(const GithubImportSource&) const = default;
};

struct VeltramaImportSource {
    std::optional<std::string> namespace_{};  // `namespace` is a keyword
    std::string slug;

    bool operator==(const VeltramaImportSource&) const = default;
};

struct FolderImportSource {
    std::string path;

    bool operator==(const FolderImportSource&) const = default;
};

// Where an import comes from. The field values are checked by the import, not here.
struct ImportSourceRef {
    using Github = GithubImportSource;
    using Veltrama = VeltramaImportSource;
    using Folder = FolderImportSource;

    std::variant<Github, Veltrama, Folder> value;

    bool operator==(const ImportSourceRef&) const = default;
};

struct ResolveImportInput {
    std::string text;  // as pasted: links, install commands or short references

    bool operator==(const ResolveImportInput&) const = default;
};

struct ResolveImportOutput {
    std::vector<ImportSourceRef> sources{};
    std::vector<std::string> warnings{};

    bool operator==(const ResolveImportOutput&) const = default;
};

struct ImportCandidateSkill {
    std::string name;
    std::optional<std::string> slug{};
    std::optional<std::string> description{};
    std::optional<std::string> version{};
    std::optional<std::string> icon{};
    std::string dir_path;  // "/"-separated, relative to the source root; empty for the root itself
    std::string abs_path;
    std::optional<std::string> content_hash{};
    std::string source_key;  // the source's key, plus "#" and dir_path below the root
    std::string source_url;
    json::Value source_meta;  // the source's meta object with "subpath" set to dir_path

    bool operator==(const ImportCandidateSkill&) const = default;
};

struct StagedImportSource {
    std::string staging_id;
    ImportSourceRef source;
    std::string source_key;
    std::string source_url;  // empty for a folder source
    json::Value source_meta;
    std::vector<ImportCandidateSkill> skills{};

    bool operator==(const StagedImportSource&) const = default;
};

// The marketplace's skill-detail response; every part of it may be missing.
struct VeltramaNamespace {
    std::optional<std::string> canonical_name{};
    std::optional<std::string> handle{};
    std::optional<std::string> public_slug{};

    bool operator==(const VeltramaNamespace&) const = default;
};

struct VeltramaLatestVersion {
    std::optional<std::string> version{};

    bool operator==(const VeltramaLatestVersion&) const = default;
};

struct VeltramaSkill {
    std::optional<std::string> upstream_url{};
    std::optional<std::string> source_url{};

    bool operator==(const VeltramaSkill&) const = default;
};

struct VeltramaDetail {
    std::optional<VeltramaNamespace> namespace_{};  // `namespace` is a keyword
    std::optional<VeltramaLatestVersion> latest_version{};
    std::optional<VeltramaSkill> skill{};

    bool operator==(const VeltramaDetail&) const = default;
};

}  // namespace orvane_lib::records

namespace orvane_lib::records::json {

template <>
struct RecordDef<records::ImportSourceRef::Github> {
    using R = records::ImportSourceRef::Github;
    static constexpr std::string_view name = "Github";
    static constexpr std::string_view expecting = "struct variant ImportSourceRef::Github";
    static inline const auto fields = std::make_tuple(
        field("owner", &R::owner), field("repo", &R::repo), field("branch", &R::branch), field("commit", &R::commit),
        field("subpath", &R::subpath), field("skillFilter", &R::skill_filter));
};

template <>
struct RecordDef<records::ImportSourceRef::Veltrama> {
    using R = records::ImportSourceRef::Veltrama;
    static constexpr std::string_view name = "Veltrama";
    static constexpr std::string_view expecting = "struct variant ImportSourceRef::Veltrama";
    static inline const auto fields = std::make_tuple(field("namespace", &R::namespace_), field("slug", &R::slug));
};

template <>
struct RecordDef<records::ImportSourceRef::Folder> {
    using R = records::ImportSourceRef::Folder;
    static constexpr std::string_view name = "Folder";
    static constexpr std::string_view expecting = "struct variant ImportSourceRef::Folder";
    static inline const auto fields = std::make_tuple(field("path", &R::path));
};

// The marketplace's own word is written with a capital R; "veltrama" is not accepted.
template <>
struct TaggedDef<records::ImportSourceRef> {
    static constexpr std::string_view name = "ImportSourceRef";
    static constexpr auto words = std::to_array<std::string_view>({"github", "veltRama", "folder"});
};

template <>
struct RecordDef<records::ResolveImportInput> {
    using R = records::ResolveImportInput;
    static constexpr std::string_view name = "ResolveImportInput";
    static inline const auto fields = std::make_tuple(field("text", &R::text));
};

template <>
struct RecordDef<records::ResolveImportOutput> {
    using R = records::ResolveImportOutput;
    static constexpr std::string_view name = "ResolveImportOutput";
    static inline const auto fields = std::make_tuple(field("sources", &R::sources), field("warnings", &R::warnings));
};

template <>
struct RecordDef<records::ImportCandidateSkill> {
    using R = records::ImportCandidateSkill;
    static constexpr std::string_view name = "ImportCandidateSkill";
    static inline const auto fields = std::make_tuple(
        field("name", &R::name), field("slug", &R::slug), field("description", &R::description),
        field("version", &R::version), field("icon", &R::icon), field("dirPath", &R::dir_path),
        field("absPath", &R::abs_path), field("contentHash", &R::content_hash), field("sourceKey", &R::source_key),
        field("sourceUrl", &R::source_url), field("sourceMeta", &R::source_meta));
};

template <>
struct RecordDef<records::StagedImportSource> {
    using R = records::StagedImportSource;
    static constexpr std::string_view name = "StagedImportSource";
    static inline const auto fields = std::make_tuple(
        field("stagingId", &R::staging_id), field("source", &R::source), field("sourceKey", &R::source_key),
        field("sourceUrl", &R::source_url), field("sourceMeta", &R::source_meta), field("skills", &R::skills));
};

template <>
struct RecordDef<records::VeltramaNamespace> {
    using R = records::VeltramaNamespace;
    static constexpr std::string_view name = "VeltramaNamespace";
    static inline const auto fields = std::make_tuple(
        field("canonicalName", &R::canonical_name), field("handle", &R::handle), field("publicSlug", &R::public_slug));
};

template <>
struct RecordDef<records::VeltramaLatestVersion> {
    using R = records::VeltramaLatestVersion;
    static constexpr std::string_view name = "VeltramaLatestVersion";
    static inline const auto fields = std::make_tuple(field("version", &R::version));
};

template <>
struct RecordDef<records::VeltramaSkill> {
    using R = records::VeltramaSkill;
    static constexpr std::string_view name = "VeltramaSkill";
    static inline const auto fields = std::make_tuple(field("upstreamUrl", &R::upstream_url),
                                                      field("sourceUrl", &R::source_url));
};

template <>
struct RecordDef<records::VeltramaDetail> {
    using R = records::VeltramaDetail;
    static constexpr std::string_view name = "VeltramaDetail";
    static inline const auto fields = std::make_tuple(
        field("namespace", &R::namespace_), field("latestVersion", &R::latest_version), field("skill", &R::skill));
};

}  // namespace orvane_lib::records::json
