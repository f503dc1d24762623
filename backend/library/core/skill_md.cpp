/*
 * Answers two separate questions about a skill's SKILL.md, one from the manifest's records alone
 * and the other from the file on disk.
 */
#include "backend/library/core/skill_md.hpp"

#include <algorithm>

#include "backend/platform/fs.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {

bool manifest_lists_skill_md(const records::SkillManifest& manifest) {
    // The path is compared whole, so "docs/SKILL.md" and "skill.md" do not match.
    return std::any_of(manifest.files.begin(), manifest.files.end(),
                       [](const records::ManifestFile& f) { return f.path == "SKILL.md"; });
}

sync::SkillFrontMatter read_skill_md_front_matter(const std::filesystem::path& folder) {
    auto text = platform::fs::read_file(folder / "SKILL.md");
    if (!text || !text::is_valid_utf8(*text)) return {};
    return sync::parse_skill_front_matter(*text);
}

}  // namespace orvane_lib::library
