// An unsaved library record for a skill folder that already lies inside the library, read from
// the folder itself: its manifest, SKILL.md front matter and declared icon.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "backend/records/library.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

// A new id and the current time; title the SKILL.md name, else the slug; default icon tone of
// (content digest, slug). Reads the folder and writes nothing. Errors: those of the manifest,
// "库内技能实体缺少 SKILL.md: {}".
std::expected<records::LibrarySkillRecord, std::string> read_library_entity_manifest(
    const std::filesystem::path& folder, std::string rel_path, std::string slug, desktop::ThreadPool& pool);

}  // namespace orvane_lib::library
