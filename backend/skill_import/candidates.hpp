// The skills found in what an import fetched (a staged package or a local folder), described as
// the candidates the user picks from before anything enters the library.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backend/adapters/scanner.hpp"
#include "backend/records/import.hpp"
#include "backend/records/scan.hpp"

namespace orvane_lib::skill_import {

inline constexpr std::string_view kNoSkillsText = "没有找到技能（未发现任何 SKILL.md）";

// Every folder at or under `folder` that holds SKILL.md, by name, tool type, then path. Problems
// met on the way are dropped; finding nothing is the error.
std::expected<std::vector<records::ScannedSkill>, std::string> scan_staged_skills(
    const std::filesystem::path& folder, const adapters::SkillManifestBuilder& manifest);

// The skill folder relative to the root text, "/"-separated; "" for the root itself.
std::string relative_skill_dir(std::string_view skill_path, std::string_view root_text);

records::ImportCandidateSkill build_import_candidate(const records::ScannedSkill& skill, std::string_view root_text,
                                                     std::string_view source_key, std::string_view source_url,
                                                     const records::json::Value& source_meta);

// The import of a local folder (given as its canonical display text), read where it lies.
std::expected<records::StagedImportSource, std::string> collect_import_candidates(
    const std::string& folder_text, const adapters::SkillManifestBuilder& manifest);

// The current UTC time as RFC 3339 text, taken once per import.
std::string import_time_now();

}  // namespace orvane_lib::skill_import
