// Fetching one import source: a GitHub repository or a marketplace skill is downloaded, unpacked
// into a fresh staging folder and scanned; a local folder is scanned where it lies. Every failure
// after the staging folder was named removes it before the error is answered. Blocking (network,
// unpacking and scanning): callers run on the blocking pool.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "backend/adapters/scanner.hpp"
#include "backend/context/import_endpoints.hpp"
#include "backend/records/import.hpp"
#include "backend/skill_import/staging.hpp"

namespace orvane_lib::skill_import {

inline constexpr std::size_t kMaxVeltramaDetailBytes = 1'048'576;

struct FetchContext {
    std::filesystem::path library_root;
    ImportStagingState& staging;
    const adapters::SkillManifestBuilder& manifest;
    context::ImportEndpoints endpoints;
};

std::expected<records::StagedImportSource, std::string> fetch_import_source_into_staging(
    const records::ImportSourceRef& source, const FetchContext& context);

// GitHub.
std::optional<std::string> validate_github_source(const records::GithubImportSource& source);
// The archive address on the archive origin: /zip/HEAD, /zip/<commit>, or /zip/refs/heads/<branch>.
std::string github_archive_url(const records::GithubImportSource& source, const context::ImportEndpoints& endpoints);
std::expected<std::filesystem::path, std::string> resolve_repository_subpath(const std::filesystem::path& root,
                                                                             const std::optional<std::string>& subpath);
bool matches_skill_filter(std::string_view filter, const records::ScannedSkill& skill);
std::expected<records::StagedImportSource, std::string> fetch_github_repository(
    const records::GithubImportSource& source, const FetchContext& context);

// The marketplace.
std::string form_urlencode(std::string_view text);
std::expected<records::StagedImportSource, std::string> fetch_veltrama_skill(
    const records::VeltramaImportSource& source, const FetchContext& context);

}  // namespace orvane_lib::skill_import
