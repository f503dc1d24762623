/*
 * Builds a library record from a folder's manifest and front matter without saving it. The reader
 * makes the manifest, insists on a SKILL.md entry in it, reads the front matter and passes both to
 * the record builder, which other callers can use with data they already hold.
 */
#include "backend/library/core/library_entity_manifest.hpp"

#include <chrono>

#include <fmt/format.h>

#include "backend/library/core/declared_icon.hpp"
#include "backend/library/core/skill_md.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/icon_tone.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::library {

records::LibrarySkillRecord library_entity_record(std::string slug, std::string rel_path,
                                                  const records::SkillManifest& manifest,
                                                  const sync::SkillFrontMatter& front_matter,
                                                  const std::filesystem::path& icon_folder) {
    // The icon folder is a separate argument because the declared file is checked on disk there,
    // while the stored path stays relative.
    const auto icon = project_declared_icon(icon_folder, front_matter.icon);

    records::LibrarySkillRecord record;
    record.id = platform::new_uuid_text();
    // Uses a copy of the slug, as does the tone below; the slug is moved into the record only
    // after both.
    record.title = front_matter.name.value_or(slug);
    record.description = front_matter.description;
    record.version = front_matter.version;
    record.icon = icon.icon;
    record.icon_source = icon.source;
    record.display_style = records::DisplayStyle::Icon;
    record.content_hash = manifest.content_hash;
    record.manifest_json = records::json::to_json(manifest);
    record.icon_tone = records::default_icon_tone(manifest.content_hash, slug);
    // One clock reading serves both times, so a new record has equal creation and update times.
    const std::string now = rfc3339_utc(std::chrono::system_clock::now());
    record.created_at = {now};
    record.updated_at = {now};
    record.slug = std::move(slug);
    record.rel_path = std::move(rel_path);
    return record;
}

std::expected<records::LibrarySkillRecord, std::string> read_library_entity_manifest(
    const std::filesystem::path& folder, std::string rel_path, std::string slug, desktop::ThreadPool& pool) {
    TRY_ASSIGN(manifest, sync::build_skill_manifest(folder, pool));
    // Tested on the manifest before the front matter is read, since that read has no error path
    // here and could not report the missing file.
    if (!manifest_lists_skill_md(manifest))
        return std::unexpected(fmt::format("库内技能实体缺少 SKILL.md: {}", text::path_to_text_lossy(folder)));
    const auto front_matter = read_skill_md_front_matter(folder);
    return library_entity_record(std::move(slug), std::move(rel_path), manifest, front_matter, folder);
}

}  // namespace orvane_lib::library
