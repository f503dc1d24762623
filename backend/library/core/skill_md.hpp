// The top-level SKILL.md of a skill folder as the library's entry points read it: whether the
// manifest lists it (exact name, top level only) and the front matter of its text.
#pragma once

#include <filesystem>

#include "backend/records/skill_folder.hpp"
#include "backend/sync/front_matter.hpp"

namespace orvane_lib::library {

bool manifest_lists_skill_md(const records::SkillManifest& manifest);

// An unreadable file, or one that is not UTF-8, reads as text without front matter.
sync::SkillFrontMatter read_skill_md_front_matter(const std::filesystem::path& folder);

}  // namespace orvane_lib::library
