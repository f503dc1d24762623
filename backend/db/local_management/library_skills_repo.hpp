// Library skill rows and their category tags: the one select list every whole-row read shares,
// its row reader, the lookups and the full list, the insert, the fork copy, the small updates and
// the delete.
//
// Every operation takes the caller's connection, which the caller holds locked for its whole
// command, and runs inside the caller's transaction when there is one.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/records/library.hpp"

namespace orvane_lib::db {

// 18 columns under the alias `l`; read by position with `read_library_skill_row`. Display edits
// win over the values read from SKILL.md in title, description and version.
inline constexpr std::string_view LIBRARY_SKILL_COLUMNS =
    "l.id, l.slug, COALESCE(l.display_name, l.title) AS title, "
    "COALESCE(l.display_description, l.description) AS description, "
    "COALESCE(l.display_version, l.version) AS version, l.icon, l.icon_source, l.cover_blob_ref, "
    "l.content_hash, l.manifest_json, l.display_name, l.display_description, l.display_version, "
    "l.created_at, l.updated_at, l.rel_path, l.display_style, l.icon_tone";

// "SELECT " + LIBRARY_SKILL_COLUMNS + " " + tail, the tail starting with its FROM clause.
std::string library_skill_select(std::string_view tail);

// Shared with the cloud update transaction and the refresh code, which run it with the same
// bindings: ?1 id, ?2 title, ?3 description, ?4 version, ?5 content hash, ?6 manifest JSON.
inline constexpr std::string_view UPDATE_LIBRARY_SKILL_MANIFEST_FIELDS =
    "UPDATE library_skills SET title = ?2, description = ?3, version = ?4, content_hash = ?5, "
    "manifest_json = ?6, updated_at = datetime('now') WHERE id = ?1";

// One row of LIBRARY_SKILL_COLUMNS; `tags` is left empty.
DbResult<records::LibrarySkillRecord> read_library_skill_row(const Statement& row);

DbResult<std::optional<records::LibrarySkillRecord>> load_library_skill(Connection& c, std::string_view id);

// The row's own title, description and version, as SKILL.md gave them: a loaded record shows
// display edits in their place, and those must never be written back as if SKILL.md had declared
// them.
struct LibrarySkillStoredTexts {
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> version;
};
DbResult<std::optional<LibrarySkillStoredTexts>> load_library_skill_stored_texts(Connection& c, std::string_view id);
// Several folders may share a slug; the one with the smallest rel_path wins.
DbResult<std::optional<records::LibrarySkillRecord>> find_library_skill_by_slug(Connection& c, std::string_view slug);
DbResult<std::optional<records::LibrarySkillRecord>> find_library_skill_by_rel_path(Connection& c,
                                                                                    std::string_view rel_path);
// All skills by creation time, each with its tags; two statements whatever the count.
DbResult<std::vector<records::LibrarySkillRecord>> list_library_skill_records(Connection& c);

DbResult<std::vector<std::string>> load_library_skill_tags(Connection& c, std::string_view library_skill_id);
// Drops slugs outside the vocabulary and puts categories before secondary tags; enforces no
// other tag rule (a fifth slot fails on the table's CHECK).
DbResult<void> replace_library_skill_tags(Connection& c, std::string_view library_skill_id,
                                          const std::vector<std::string>& tags);

// Stores the caller's times; a tone of 0 becomes the default tone of (contentHash, slug).
DbResult<void> insert_library_skill(Connection& c, const records::LibrarySkillRecord& record);

// A copy of the source row for a space: no display edits, no cover, display style "icon", no tags.
DbResult<void> fork_library_skill_row(Connection& c, std::string_view new_id, std::string_view new_rel_path,
                                      const std::optional<std::string>& icon,
                                      std::optional<records::IconSource> icon_source, std::string_view created_at,
                                      std::string_view source_id, std::uint8_t icon_tone);

// Deletes the skill's attributions and its row (tags, deployments and intents cascade), in its
// own transaction unless the caller already holds one.
DbResult<void> delete_library_skill(Connection& c, std::string_view id);

DbResult<void> set_library_skill_icon(Connection& c, std::string_view id, const std::optional<std::string>& icon,
                                      std::optional<records::IconSource> icon_source);
// The icon declared in SKILL.md; a custom icon is never replaced.
DbResult<void> set_author_icon_unless_custom(Connection& c, std::string_view id,
                                             const std::optional<std::string>& icon);
DbResult<void> set_library_skill_icon_tone(Connection& c, std::string_view id, std::uint8_t tone);
DbResult<void> set_library_skill_display_style(Connection& c, std::string_view id, records::DisplayStyle style);
DbResult<void> set_library_skill_rel_path(Connection& c, std::string_view id, std::string_view rel_path);
DbResult<void> update_library_skill_manifest_fields(Connection& c, std::string_view id, std::string_view title,
                                                    const std::optional<std::string>& description,
                                                    const std::optional<std::string>& version,
                                                    std::string_view content_hash, std::string_view manifest_json);

std::expected<records::DisplayStyle, std::string> parse_display_style(std::string_view word);
records::DisplayStyle display_style_or_icon(std::string_view word);
std::expected<records::IconSource, std::string> parse_icon_source(std::string_view word);

}  // namespace orvane_lib::db
