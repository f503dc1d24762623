/*
 * Reads and writes library skill rows along with their tags, which sit in a second table and are
 * ordered by slot. A lookup by id, slug or path reads one row and then its tags, while the full
 * listing scans each table once and does the sorting and joining in memory. Whole-row reads share
 * one column list, so the row reader addresses columns by fixed index. Replacing tags, and
 * inserting a skill that has tags, take several statements and open no transaction, so a caller
 * that needs them to land together must hold one.
 */
#include "backend/db/local_management/library_skills_repo.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "backend/records/icon_tone.hpp"
#include "backend/records/skill_tags.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::db {

using records::DisplayStyle;
using records::IconSource;
using records::LibrarySkillRecord;

namespace {

const std::string& load_by_id_sql() {
    static const std::string sql = library_skill_select("FROM library_skills l WHERE l.id = ?1");
    return sql;
}
// A slug can belong to several rows, since a fork copies its source's slug. Ordering by rel_path
// makes the answer the same on each call: of "a/x" and "b/x", the row at "a/x" is returned.
const std::string& find_by_slug_sql() {
    static const std::string sql = library_skill_select(
        "FROM library_skills l WHERE l.slug = ?1 ORDER BY l.rel_path LIMIT 1");
    return sql;
}
const std::string& find_by_rel_path_sql() {
    static const std::string sql = library_skill_select("FROM library_skills l WHERE l.rel_path = ?1");
    return sql;
}
const std::string& list_sql() {
    static const std::string sql = library_skill_select("FROM library_skills l");
    return sql;
}

// The icon rule shared by the insert, the fork and the icon update: a blank icon stores no icon
// and no source, whatever source the caller named.
std::pair<std::optional<std::string>, std::optional<IconSource>> stored_icon(const std::optional<std::string>& icon,
                                                                             std::optional<IconSource> source) {
    // An icon of two spaces is stored as none, with the source dropped; " x " is stored as "x"
    // with the source as given. A non-blank icon without a source stays without one.
    if (!icon) return {std::nullopt, std::nullopt};
    const std::string_view trimmed = text::trim_white_space(*icon);
    if (trimmed.empty()) return {std::nullopt, std::nullopt};
    return {std::string(trimmed), source};
}

// Orders positions first and then moves every record straight to its place, following the
// permutation's cycles: a large library's records are several megabytes, and neither sorting them
// directly nor copying them into a second vector comes for free.
void sort_by_creation_time(std::vector<LibrarySkillRecord>& records) {
    // order[i] becomes the present index of the record that belongs at place i. Creation times c,
    // a, b give order 1, 2, 0.
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&records](std::size_t a, std::size_t b) {
        // The stored texts are compared byte by byte, so this follows time only while they share
        // one sortable format. The stable sort leaves equal times in scan order.
        return records[a].created_at.stored < records[b].created_at.stored;
    });
    // Marks places already filled by an earlier cycle; without it a later start would rotate the
    // same records again.
    std::vector<bool> placed(records.size(), false);
    for (std::size_t start = 0; start < records.size(); ++start) {
        if (placed[start] || order[start] == start) continue;
        // Taking the first record out frees its place, and each move then fills the free place and
        // frees the next. With order 1, 2, 0 the record at 0 is held, 1 moves to 0, 2 moves to 1,
        // and the loop stops at 2 because order[2] is the start; the held record lands there.
        LibrarySkillRecord held = std::move(records[start]);
        std::size_t at = start;
        while (order[at] != start) {
            records[at] = std::move(records[order[at]]);
            placed[at] = true;
            at = order[at];
        }
        records[at] = std::move(held);
        placed[at] = true;
    }
}

// The statement must take exactly one parameter, and only its first row is used.
DbResult<std::optional<LibrarySkillRecord>> load_one(Connection& c, const std::string& sql, std::string_view arg) {
    TRY_ASSIGN(stmt, c.prepare(sql));
    TRY(stmt.bind(1, arg));
    TRY_ASSIGN(has_row, stmt.step());
    if (!has_row) return std::optional<LibrarySkillRecord>{};
    TRY_ASSIGN(record, read_library_skill_row(stmt));
    // Tags are looked up by the id just read, since the argument may have been a slug or a path.
    TRY_ASSIGN(tags, load_library_skill_tags(c, record.id));
    record.tags = std::move(tags);
    return std::optional<LibrarySkillRecord>(std::move(record));
}

}  // namespace

std::string library_skill_select(std::string_view tail) {
    std::string sql;
    // The 7 is the length of "SELECT " and the 1 is the space before the tail, so a tail of 20
    // characters reserves 28 more than the column list and the appends need no regrowth.
    sql.reserve(7 + LIBRARY_SKILL_COLUMNS.size() + 1 + tail.size());
    sql.append("SELECT ").append(LIBRARY_SKILL_COLUMNS).append(" ").append(tail);
    return sql;
}

namespace {

// The display columns of a library row (icon, cover, overrides, style, tone): columns 5 to 17
// apart from the timestamps and the folder, which the caller reads.
DbResult<void> read_library_skill_media(const Statement& row, LibrarySkillRecord& r) {
    TRY(read_into(row, 5, r.icon));
    std::optional<std::string> icon_source;
    TRY(read_into(row, 6, icon_source));
    if (icon_source) {
        // An absent source is fine and stays unset, but an unknown word fails the whole row with
        // an error on column 6.
        auto parsed = parse_icon_source(*icon_source);
        if (!parsed) return std::unexpected(row.conversion_error(6, parsed.error()));
        r.icon_source = *parsed;
    }
    TRY(read_into(row, 7, r.cover_blob_ref));
    TRY(read_into(row, 10, r.display_name));
    TRY(read_into(row, 11, r.display_description));
    TRY(read_into(row, 12, r.display_version));
    std::string display_style;
    TRY(read_into(row, 16, display_style));
    // Unlike the icon source, an unknown style word does not fail the row.
    r.display_style = display_style_or_icon(display_style);
    // The column has no CHECK; a tone outside the palette shows as the first colour.
    std::optional<std::int64_t> tone;
    TRY(read_into(row, 17, tone));
    // The range is tested on the 64-bit value before it is narrowed: 261 would shrink to 5 and
    // pass for a real tone, but here it gives 1, as do 0, 13 and an absent value.
    r.icon_tone = tone && *tone >= 1 && *tone <= 12 ? static_cast<std::uint8_t>(*tone) : 1;
    return {};
}

}  // namespace

// Tags are not part of the row and stay empty; load_one and list_library_skill_records fill them
// in afterwards. The indexes here and in read_library_skill_media must follow
// LIBRARY_SKILL_COLUMNS.
DbResult<LibrarySkillRecord> read_library_skill_row(const Statement& row) {
    LibrarySkillRecord r;
    TRY(read_into(row, 0, r.id));
    TRY(read_into(row, 1, r.slug));
    TRY(read_into(row, 2, r.title));
    TRY(read_into(row, 3, r.description));
    TRY(read_into(row, 4, r.version));
    TRY(read_into(row, 8, r.content_hash));
    TRY(read_into(row, 9, r.manifest_json));
    TRY(read_into(row, 13, r.created_at.stored));
    TRY(read_into(row, 14, r.updated_at.stored));
    TRY(read_into(row, 15, r.rel_path));
    TRY(read_library_skill_media(row, r));
    return r;
}

DbResult<std::optional<LibrarySkillRecord>> load_library_skill(Connection& c, std::string_view id) {
    return load_one(c, load_by_id_sql(), id);
}

// Returns the title, description and version columns themselves, without the display overrides,
// and does not load the manifest text.
DbResult<std::optional<LibrarySkillStoredTexts>> load_library_skill_stored_texts(Connection& c, std::string_view id) {
    TRY_ASSIGN(stmt, c.prepare("SELECT title, description, version FROM library_skills WHERE id = ?1"));
    TRY(stmt.bind(1, id));
    TRY_ASSIGN(has_row, stmt.step());
    if (!has_row) return std::optional<LibrarySkillStoredTexts>{};
    LibrarySkillStoredTexts out;
    TRY(read_into(stmt, 0, out.title));
    TRY(read_into(stmt, 1, out.description));
    TRY(read_into(stmt, 2, out.version));
    return std::optional<LibrarySkillStoredTexts>(std::move(out));
}

DbResult<std::optional<LibrarySkillRecord>> find_library_skill_by_slug(Connection& c, std::string_view slug) {
    return load_one(c, find_by_slug_sql(), slug);
}

DbResult<std::optional<LibrarySkillRecord>> find_library_skill_by_rel_path(Connection& c, std::string_view rel_path) {
    return load_one(c, find_by_rel_path_sql(), rel_path);
}

namespace {

// The record field is a position in the listed vector, so it holds only while that vector keeps
// its order.
struct TagRow {
    std::size_t record;
    std::int64_t slot;
    std::string slug;
};

// Every tag row of a listed skill, with the index of its record in `records`.
DbResult<std::vector<TagRow>> read_listed_tag_rows(Connection& c, const std::vector<LibrarySkillRecord>& records) {
    // The keys are views into the ids held by the records, so the vector must not change while
    // this map is in use.
    std::unordered_map<std::string_view, std::size_t> index_of;
    index_of.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) index_of.emplace(records[i].id, i);
    std::vector<TagRow> tag_rows;
    {
        TRY_ASSIGN(stmt, c.prepare("SELECT library_skill_id, tag_slug, slot FROM library_skill_tags"));
        std::string skill_id;
        std::string previous_id;
        // One past the last index stands for "not listed", both before the first row and after a
        // failed lookup.
        std::size_t previous_index = records.size();
        for (;;) {
            TRY_ASSIGN(has_row, stmt.step());
            if (!has_row) break;
            TRY(read_into(stmt, 0, skill_id));
            // Tags of one skill usually lie next to each other, so the lookup runs once per skill.
            if (skill_id != previous_id) {
                const auto it = index_of.find(skill_id);
                previous_index = it == index_of.end() ? records.size() : it->second;
                // Unlisted ids are remembered too, so a run of their tags costs one lookup and is
                // then skipped.
                previous_id = skill_id;
            }
            if (previous_index == records.size()) continue;  // not a listed skill
            // Slug and slot are read only once the skill is known to be listed.
            TagRow row{previous_index, 0, {}};
            TRY(read_into(stmt, 1, row.slug));
            TRY(read_into(stmt, 2, row.slot));
            tag_rows.push_back(std::move(row));
        }
    }
    return tag_rows;
}

}  // namespace

DbResult<std::vector<LibrarySkillRecord>> list_library_skill_records(Connection& c) {
    // Both statements scan their table and the ordering happens here. Ordering by created_at in
    // SQL sorts every row together with its manifest text (megabytes for a large library, spilled
    // to temporary files once past the page cache), and ordering tags by (skill, slot) costs a
    // table lookup per tag through the key index. Texts compare bytewise here as under SQLite's
    // BINARY collation, so the list and its order are the same.
    std::vector<LibrarySkillRecord> records;
    {
        // The enclosing braces end this statement before the sorting and the tag scan begin.
        TRY_ASSIGN(stmt, c.prepare(list_sql()));
        for (;;) {
            TRY_ASSIGN(has_row, stmt.step());
            if (!has_row) break;
            TRY_ASSIGN(record, read_library_skill_row(stmt));
            records.push_back(std::move(record));
        }
    }
    // Sorting has to come before the tag scan, because tag rows refer to records by index; a later
    // sort would hand tags to the wrong skills.
    sort_by_creation_time(records);

    TRY_ASSIGN(tag_rows, read_listed_tag_rows(c, records));
    // Groups tags by record and orders them by slot within it: pairs (0,2), (1,1), (0,1) become
    // (0,1), (0,2), (1,1).
    const auto by_record_and_slot = [](const TagRow& a, const TagRow& b) {
        return a.record != b.record ? a.record < b.record : a.slot < b.slot;
    };
    // The check is a single pass and spares the sort when the scan already delivered the rows in
    // order.
    if (!std::is_sorted(tag_rows.begin(), tag_rows.end(), by_record_and_slot))
        std::sort(tag_rows.begin(), tag_rows.end(), by_record_and_slot);
    // Appending in sorted order leaves each tag list in slot order, as load_library_skill_tags
    // returns it. A skill without tag rows keeps an empty list.
    for (auto& row : tag_rows) records[row.record].tags.push_back(std::move(row.slug));
    return records;
}

DbResult<std::vector<std::string>> load_library_skill_tags(Connection& c, std::string_view library_skill_id) {
    TRY_ASSIGN(stmt, c.prepare("SELECT tag_slug FROM library_skill_tags WHERE library_skill_id = ?1 ORDER BY slot"));
    TRY(stmt.bind(1, library_skill_id));
    std::vector<std::string> tags;
    for (;;) {
        TRY_ASSIGN(has_row, stmt.step());
        if (!has_row) break;
        TRY_ASSIGN(slug, stmt.get<std::string>(0));
        tags.push_back(std::move(slug));
    }
    return tags;
}

DbResult<void> replace_library_skill_tags(Connection& c, std::string_view library_skill_id,
                                          const std::vector<std::string>& tags) {
    // The old rows go first, so slots start again from 1 and an empty list simply clears the tags.
    // Outside a caller's transaction, an insert that fails further down does not bring them back.
    TRY(c.execute("DELETE FROM library_skill_tags WHERE library_skill_id = ?1", library_skill_id));
    // Holds views into the caller's strings, which outlive this call.
    std::vector<std::string_view> ordered;
    ordered.reserve(tags.size());
    // Two passes put level 1 tags before level 2 tags and keep the caller's order within a level.
    // Given p (level 2), q (level 1), an unknown word and r (level 1), the result is q, r, p in
    // slots 1, 2, 3. Unknown tags are dropped without an error, and repeats are not removed.
    for (const std::uint8_t level : {std::uint8_t{1}, std::uint8_t{2}}) {
        for (const auto& tag : tags) {
            const auto* entry = records::find_skill_tag(tag);
            if (entry && entry->level == level) ordered.push_back(tag);
        }
    }
    std::int64_t slot = 0;
    for (const auto tag : ordered) {
        // The slot is raised before it is bound, so the first tag gets 1.
        TRY(c.execute("INSERT INTO library_skill_tags(library_skill_id, tag_slug, slot) VALUES (?1, ?2, ?3)",
                      library_skill_id, tag, ++slot));
    }
    return {};
}

DbResult<void> insert_library_skill(Connection& c, const LibrarySkillRecord& record) {
    const auto [icon, icon_source] = stored_icon(record.icon, record.icon_source);
    // A tone of 0 means that none was chosen, and one is then derived from the content hash and
    // the slug.
    const std::uint8_t tone = record.icon_tone != 0 ? record.icon_tone
                                                    : records::default_icon_tone(record.content_hash, record.slug);
    // If the tone is still 0, NULLIF turns it into NULL and the random expression supplies one.
    // SQLite's remainder keeps the sign, so random() % 12 lies between -11 and 11; adding 12 and
    // taking the remainder again gives 0 to 11, and the final 1 makes it 1 to 12. For example, -5
    // becomes 7 and then 8.
    TRY(c.execute(
        "INSERT INTO library_skills (id, slug, rel_path, title, description, version, icon, icon_source, "
        "cover_blob_ref, content_hash, manifest_json, display_name, display_description, display_version, "
        "created_at, updated_at, display_style, icon_tone) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "?12, ?13, ?14, ?15, ?16, ?17, COALESCE(NULLIF(?18, 0), (random() % 12 + 12) % 12 + 1))",
        record.id, record.slug, record.rel_path, record.title, record.description, record.version, icon, icon_source,
        record.cover_blob_ref, record.content_hash, record.manifest_json, record.display_name,
        record.display_description, record.display_version, record.created_at.stored, record.updated_at.stored,
        record.display_style, tone));
    // Tags follow the row they refer to. With none to write, the delete inside the replacement is
    // skipped as well.
    if (!record.tags.empty()) TRY(replace_library_skill_tags(c, record.id, record.tags));
    return {};
}

DbResult<void> fork_library_skill_row(Connection& c, std::string_view new_id, std::string_view new_rel_path,
                                      const std::optional<std::string>& icon, std::optional<IconSource> icon_source,
                                      std::string_view created_at, std::string_view source_id, std::uint8_t icon_tone) {
    const auto [stored, stored_source] = stored_icon(icon, icon_source);
    // The copy keeps the source's slug, texts, hash and manifest but clears the display overrides,
    // and both times take created_at. Cover and display style are not in the column list, so they
    // get the table's defaults, and tags are not copied. The tone is stored as passed, without the
    // insert's handling of 0.
    TRY_ASSIGN(changed, c.execute("INSERT INTO library_skills (id, slug, rel_path, title, description, version, icon, "
                                  "icon_source, content_hash, manifest_json, display_name, display_description, "
                                  "display_version, created_at, updated_at, icon_tone) "
                                  "SELECT ?1, slug, ?2, title, description, version, ?3, ?4, content_hash, "
                                  "manifest_json, NULL, NULL, NULL, ?5, ?5, ?7 FROM library_skills WHERE id = ?6",
                                  new_id, new_rel_path, stored, stored_source, created_at, source_id, icon_tone));
    // An unknown source id makes the SELECT yield nothing, which SQLite treats as success; this
    // turns it into a no-rows error.
    if (changed == 0) return std::unexpected(DatabaseError::sqlite(SQLITE_DONE, kNoRowsText));
    return {};
}

DbResult<void> delete_library_skill(Connection& c, std::string_view id) {
    // Kept apart from the transaction handling so that the same two deletes can run inside a
    // caller's transaction or one opened here.
    const auto delete_rows = [&]() -> DbResult<void> {
        // The attributions table has no foreign key, so nothing cascades into it.
        TRY(c.execute("DELETE FROM library_skill_attributions WHERE library_skill_id = ?1", id));
        TRY(c.execute("DELETE FROM library_skills WHERE id = ?1", id));
        return {};
    };
    // SQLite reports autocommit as 0 while a transaction is open and refuses a nested BEGIN, so
    // the deletes then join the caller's transaction, which decides on the commit. Otherwise a
    // transaction of its own makes both deletes land together.
    if (sqlite3_get_autocommit(c.raw()) == 0) return delete_rows();
    TRY_ASSIGN(transaction, Transaction::begin(c));
    // An error returns here, before the commit is reached.
    TRY(delete_rows());
    return transaction.commit();
}

DbResult<void> set_library_skill_icon(Connection& c, std::string_view id, const std::optional<std::string>& icon,
                                      std::optional<IconSource> icon_source) {
    const auto [stored, stored_source] = stored_icon(icon, icon_source);
    TRY(
        c.execute("UPDATE library_skills SET icon = ?2, icon_source = ?3, updated_at = datetime('now') "
                  "WHERE id = ?1",
                  id, stored, stored_source));
    return {};
}

// A row with a custom icon is left untouched and the call still succeeds. The separate NULL test
// is needed because NULL != 'custom' is not true in SQL, which would skip rows that have no source
// yet. A blank author icon clears both the icon and its source.
DbResult<void> set_author_icon_unless_custom(Connection& c, std::string_view id,
                                             const std::optional<std::string>& icon) {
    const auto [stored, stored_source] = stored_icon(icon, IconSource::Author);
    TRY(
        c.execute("UPDATE library_skills SET icon = ?2, icon_source = ?3, updated_at = datetime('now') "
                  "WHERE id = ?1 AND (icon_source IS NULL OR icon_source != 'custom')",
                  id, stored, stored_source));
    return {};
}

// The tone is stored without a range check; read_library_skill_media later shows a value outside 1
// to 12 as 1.
DbResult<void> set_library_skill_icon_tone(Connection& c, std::string_view id, std::uint8_t tone) {
    TRY(c.execute("UPDATE library_skills SET icon_tone = ?2, updated_at = datetime('now') WHERE id = ?1", id, tone));
    return {};
}

DbResult<void> set_library_skill_display_style(Connection& c, std::string_view id, DisplayStyle style) {
    TRY(c.execute("UPDATE library_skills SET display_style = ?2, updated_at = datetime('now') WHERE id = ?1", id,
                  style));
    return {};
}

// Changes the row alone; nothing on disk is moved here.
DbResult<void> set_library_skill_rel_path(Connection& c, std::string_view id, std::string_view rel_path) {
    TRY(c.execute("UPDATE library_skills SET rel_path = ?2, updated_at = datetime('now') WHERE id = ?1", id, rel_path));
    return {};
}

DbResult<void> update_library_skill_manifest_fields(Connection& c, std::string_view id, std::string_view title,
                                                    const std::optional<std::string>& description,
                                                    const std::optional<std::string>& version,
                                                    std::string_view content_hash, std::string_view manifest_json) {
    // The statement text is a shared constant, so the arguments must stay in the order of its
    // placeholders.
    TRY(c.execute(UPDATE_LIBRARY_SKILL_MANIFEST_FIELDS, id, title, description, version, content_hash, manifest_json));
    return {};
}

// Strict counterpart of display_style_or_icon: "Cover" with a capital is an error here, while the
// lenient function turns it into the icon style.
std::expected<DisplayStyle, std::string> parse_display_style(std::string_view word) {
    if (word == "icon") return DisplayStyle::Icon;
    if (word == "cover") return DisplayStyle::Cover;
    return std::unexpected(fmt::format("未知展示样式: {}", word));
}

DisplayStyle display_style_or_icon(std::string_view word) {
    return word == "cover" ? DisplayStyle::Cover : DisplayStyle::Icon;
}

// Matches exactly, case included. When a row is read, the message becomes the cause of the
// conversion error on the icon source column.
std::expected<IconSource, std::string> parse_icon_source(std::string_view word) {
    if (word == "author") return IconSource::Author;
    if (word == "custom") return IconSource::Custom;
    return std::unexpected(fmt::format("未知图标来源: {}", word));
}

}  // namespace orvane_lib::db
