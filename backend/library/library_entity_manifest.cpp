/*
 * Builds a complete library record for a folder from its file manifest and the front matter of its
 * SKILL.md, without writing to the database; storing the record is the caller's job. The manifest
 * supplies the content hash, the front matter the title, description, version and declared icon,
 * and the slug fills in where no name is given.
 */
#include "backend/library/library_entity_manifest.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "backend/library/declared_icon.hpp"
#include "backend/library/identity_index.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/icon_tone.hpp"
#include "backend/sync/front_matter.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {

std::expected<records::LibrarySkillRecord, std::string> read_library_entity_manifest(
    const std::filesystem::path& folder, std::string rel_path, std::string slug, desktop::ThreadPool& pool) {
    TRY_ASSIGN(manifest, sync::build_skill_manifest(folder, pool));
    // The path is compared exactly, so only a SKILL.md directly in the folder counts, not
    // sub/SKILL.md or skill.md.
    const bool has_skill_file = std::any_of(manifest.files.begin(), manifest.files.end(),
                                            [](const records::ManifestFile& f) { return f.path == "SKILL.md"; });
    if (!has_skill_file)
        return std::unexpected(fmt::format("库内技能实体缺少 SKILL.md: {}", text::path_to_text_lossy(folder)));

    // An unreadable SKILL.md, or one that is not UTF-8, reads as a file without front matter.
    auto skill_md = platform::fs::read_file(folder / "SKILL.md");
    const std::string skill_text = skill_md && text::is_valid_utf8(*skill_md) ? std::move(*skill_md) : std::string();
    const auto front_matter = sync::parse_skill_front_matter(skill_text);
    const auto icon = project_declared_icon(folder, front_matter.icon);

    records::LibrarySkillRecord record;
    record.id = platform::new_uuid_text();
    record.title = front_matter.name.value_or(slug);
    record.description = front_matter.description;
    record.version = front_matter.version;
    record.icon = icon.icon;
    record.icon_source = icon.source;
    record.display_style = records::DisplayStyle::Icon;
    record.content_hash = manifest.content_hash;
    record.manifest_json = records::json::to_json(manifest);
    // Hash and slug go in together, so the slug must still be intact here; it is moved into the
    // record only further down, as is rel_path.
    record.icon_tone = records::default_icon_tone(manifest.content_hash, slug);
    // One reading of the clock serves both fields, so a new record has equal creation and update
    // times.
    const std::string now = rfc3339_utc(std::chrono::system_clock::now());
    record.created_at = {now};
    record.updated_at = {now};
    record.slug = std::move(slug);
    record.rel_path = std::move(rel_path);
    return record;
}

}  // namespace orvane_lib::library
