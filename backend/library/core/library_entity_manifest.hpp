// An unsaved library record for a skill folder that already lies inside the library, read from
// the folder itself: its manifest, its SKILL.md front matter and its declared icon.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "backend/records/library.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/sync/front_matter.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::library {

// The row a folder's own content describes, not saved: a new id, now as its times, no display
// edits, no cover, no tags, display style "icon", the icon the front matter declares (looked up in
// `icon_folder`) and the default tone of (content hash, slug).
records::LibrarySkillRecord library_entity_record(std::string slug, std::string rel_path,
                                                  const records::SkillManifest& manifest,
                                                  const sync::SkillFrontMatter& front_matter,
                                                  const std::filesystem::path& icon_folder);

// A new id and the current time; title from the front matter's name, else the slug; no display
// values, no cover, no tags, display style "icon", the default tone of (content hash, slug).
// Errors: those of build_skill_manifest, "库内技能实体缺少 SKILL.md: {}" (the folder path).
// Reads only; writes nothing on disk or in the database.
std::expected<records::LibrarySkillRecord, std::string> read_library_entity_manifest(
    const std::filesystem::path& folder, std::string rel_path, std::string slug, desktop::ThreadPool& pool);

}  // namespace orvane_lib::library
