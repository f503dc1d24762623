/*
 * Builds a library record in memory for one skill folder and leaves saving it to the caller. The
 * manifest comes first, because it supplies the content hash, the stored JSON and the file list in
 * which SKILL.md must appear; the front matter then gives the texts and the icon to look for. A
 * failed manifest or a missing SKILL.md ends the call with an error.
 */
#include "backend/library/entity_manifest.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "backend/library/declared_icon.hpp"
#include "backend/library/identity_index.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/icon_tone.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/sync/front_matter.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {

std::expected<records::LibrarySkillRecord, std::string> read_library_entity_manifest(
    const std::filesystem::path& folder, std::string rel_path, std::string slug, desktop::ThreadPool& pool) {
    auto manifest = sync::build_skill_manifest(folder, pool);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    const bool has_skill_md = std::any_of(manifest->files.begin(), manifest->files.end(),
                                          [](const records::ManifestFile& f) { return f.path == "SKILL.md"; });
    if (!has_skill_md)
        return std::unexpected(fmt::format("库内技能实体缺少 SKILL.md: {}", text::path_to_text_lossy(folder)));

    auto bytes = platform::fs::read_file(folder / "SKILL.md");
    // A SKILL.md that cannot be read or is not valid UTF-8 is parsed as empty text instead of
    // failing the call, so a record still comes back.
    const std::string skill_md = bytes && text::is_valid_utf8(*bytes) ? std::move(*bytes) : std::string();
    const auto front = sync::parse_skill_front_matter(skill_md);
    const auto icon = project_declared_icon(folder, front.icon);
    const std::string now = rfc3339_utc(std::chrono::system_clock::now());

    records::LibrarySkillRecord record;
    record.id = platform::new_uuid_text();
    record.title = front.name.value_or(slug);
    record.description = front.description;
    record.version = front.version;
    record.icon = icon.icon;
    record.icon_source = icon.source;
    record.icon_tone = records::default_icon_tone(manifest->content_hash, slug);
    record.display_style = records::DisplayStyle::Icon;
    record.content_hash = manifest->content_hash;
    record.manifest_json = records::json::to_json(*manifest);
    // The slug is moved out only now, because the title fallback and the icon tone above still
    // read it.
    record.slug = std::move(slug);
    record.rel_path = std::move(rel_path);
    record.created_at = {now};
    record.updated_at = {now};
    return record;
}

}  // namespace orvane_lib::library
