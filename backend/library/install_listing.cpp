/*
 * Merges a cloud listing into a skill's stored display values and then decides whether the owner's
 * listing digest may be refreshed. apply_listing_for_cloud_write loads the skill once as the state
 * before, normalises the listing into ListingValues, and passes both to the write steps, which
 * choose per value between listing and local by mode. It then loads the skill and its tags again
 * and compares them with the same ListingValues. Only on a match does store_owner_listing_digest
 * hash the stored values; a mismatch still counts as success and leaves the old digest in place.
 */
#include "backend/library/install_listing.hpp"

#include <algorithm>
#include <cstdint>

#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/display_metadata.hpp"
#include "backend/records/skill_tags.hpp"
#include "backend/sync/listing_digest.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {
namespace {

using records::DisplayStyle;
using records::IconSource;

std::string db_text(const db::DatabaseError& e) { return e.to_string(); }

// Trimmed, or nothing for absent or blank.
std::optional<std::string> present(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    auto trimmed = text::trim_white_space(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// A normalised listing text: `usable` false when the text breaks its rule (then it is dropped).
struct Normalized {
    // A usable empty value and an unusable one differ in Replace mode: the first clears the local
    // text, the second keeps it.
    bool usable = true;
    std::optional<std::string> value{};
};

template <class Normalizer>
Normalized normalize(const std::optional<std::string>& raw, Normalizer normalizer) {
    auto out = normalizer(raw);
    if (!out) return {false, std::nullopt};
    return {true, std::move(*out)};
}

// Here a missing row is an error, whereas store_owner_listing_digest takes it as nothing to do.
std::expected<records::LibrarySkillRecord, std::string> load(db::Connection& c, std::string_view id) {
    auto row = db::load_library_skill(c, id);
    if (!row) return std::unexpected(db_text(row.error()));
    if (!*row) return std::unexpected(std::string("库记录不存在"));
    return std::move(**row);
}

std::expected<void, std::string> run(db::DbResult<void> r) {
    if (!r) return std::unexpected(db_text(r.error()));
    return {};
}
// The number is dropped, so an UPDATE that matches no row counts as success.
std::expected<void, std::string> run(db::DbResult<int> r) {
    if (!r) return std::unexpected(db_text(r.error()));
    return {};
}

// What a listing carries, read once: its texts trimmed and normalised.
struct ListingValues {
    Normalized name;
    Normalized description;
    Normalized version;
    std::optional<std::string> icon;
    std::optional<std::string> cover;
    std::optional<std::string> style_word;
    std::optional<DisplayStyle> style;             // none for an unknown word
    std::optional<std::vector<std::string>> tags;  // the list that is applied, if any
};

// The mode matters only for the tags here; how it affects the other values is decided in the write
// steps.
ListingValues read_listing(const records::CloudSkillListing& listing, bool replace) {
    ListingValues v{normalize(listing.name, normalize_display_name),
                    normalize(listing.description, normalize_display_description),
                    normalize(listing.version, normalize_display_version),
                    present(listing.icon),
                    present(listing.cover),
                    present(listing.display_style),
                    std::nullopt,
                    std::nullopt};
    // An unknown word leaves style empty while style_word stays set; listing_matches needs both to
    // tell a dropped word from an absent one.
    if (v.style_word) {
        if (auto parsed = db::parse_display_style(*v.style_word)) v.style = *parsed;
    }
    // An empty list means "remove all tags" in Replace mode and is ignored in Fill mode.
    if (listing.tags && (replace || !listing.tags->empty())) v.tags = *listing.tags;
    return v;
}

// Looks at the raw listing, so a text that will later be dropped as unusable still counts as
// content. An empty tag list does not: a listing with nothing else changes nothing, even in
// Replace mode.
bool carries_nothing(const records::CloudSkillListing& l) {
    return !present(l.name) && !present(l.description) && !present(l.icon) && !present(l.cover) &&
           !present(l.display_style) && !present(l.version) && !(l.tags && !l.tags->empty()) && !l.icon_tone;
}

std::expected<void, std::string> write_texts(db::Connection& c, std::string_view id,
                                             const records::LibrarySkillRecord& before, const ListingValues& v,
                                             bool replace) {
    // All three columns are written in one statement: a usable listing text goes in even when
    // absent, which sets the column to NULL, and an unusable one is replaced by the local value
    // read before.
    if (replace) {
        const auto pick = [](const Normalized& n, const std::optional<std::string>& local) {
            return n.usable ? n.value : local;
        };
        return run(
            c.execute("UPDATE library_skills SET display_name = ?2, display_description = ?3, display_version = ?4, "
                      "updated_at = datetime('now') WHERE id = ?1",
                      id, pick(v.name, before.display_name), pick(v.description, before.display_description),
                      pick(v.version, before.display_version)));
    }
    // Yields a value only where the column is NULL locally; empty for any other case, which
    // COALESCE below turns into "keep the column".
    const auto take = [](const Normalized& n, const std::optional<std::string>& local) {
        return n.usable && !local ? n.value : std::nullopt;
    };
    const auto name = take(v.name, before.display_name);
    const auto description = take(v.description, before.display_description);
    const auto version = take(v.version, before.display_version);
    // With nothing to fill, the statement is skipped so that updated_at does not move.
    if (!name && !description && !version) return {};
    return run(
        c.execute("UPDATE library_skills SET display_name = COALESCE(?2, display_name), "
                  "display_description = COALESCE(?3, display_description), "
                  "display_version = COALESCE(?4, display_version), updated_at = datetime('now') WHERE id = ?1",
                  id, name, description, version));
}

std::expected<void, std::string> write_icon(db::Connection& c, std::string_view id,
                                            const records::LibrarySkillRecord& before, const ListingValues& v,
                                            bool replace) {
    const bool local_custom = before.icon_source == IconSource::Custom;
    // In Fill mode only a custom icon is protected; an icon from another source gives way to the
    // listing's.
    if (!replace && local_custom) return {};
    if (v.icon) return run(db::set_library_skill_icon(c, id, v.icon, IconSource::Custom));
    // Replace without a listing icon removes a custom icon only. An icon from another source did
    // not come from a listing or the user's choice of a custom one, so it stays.
    if (replace && local_custom) return run(db::set_library_skill_icon(c, id, std::nullopt, std::nullopt));
    return {};
}

std::expected<void, std::string> write_cover_and_style(db::Connection& c, std::string_view id,
                                                       const records::LibrarySkillRecord& before,
                                                       const ListingValues& v, bool replace) {
    // Fill sets a cover only where none is stored. Replace also clears a stored cover when the
    // listing has none, in the branch below.
    if (v.cover && (replace || !before.cover_blob_ref)) {
        TRY(run(c.execute("UPDATE library_skills SET cover_blob_ref = ?2, updated_at = datetime('now') WHERE id = ?1",
                          id, *v.cover)));
    } else if (!v.cover && replace && before.cover_blob_ref) {
        TRY(run(c.execute("UPDATE library_skills SET cover_blob_ref = NULL, updated_at = datetime('now') WHERE id = ?1",
                          id)));
    }
    if (!v.style) return {};
    // Fill mode keeps a style the user chose: it follows the listing only while it is the one the
    // cover implies.
    const auto implied = before.cover_blob_ref ? DisplayStyle::Cover : DisplayStyle::Icon;
    // The implied style comes from the state before the cover was written. A skill without a cover
    // and with style Icon that receives a cover and style Cover passes, since Icon was implied;
    // judged by the new cover, Icon would look like the user's choice and block the change.
    if (!replace && before.display_style != implied) return {};
    return run(db::set_library_skill_display_style(c, id, *v.style));
}

std::expected<void, std::string> write_tags_and_tone(db::Connection& c, std::string_view id,
                                                     const records::LibrarySkillRecord& before,
                                                     const records::CloudSkillListing& listing,
                                                     const ListingValues& v) {
    // The mode was already applied when v.tags was filled, so a list present here replaces the
    // stored tags as a whole, cut to the tag rules.
    if (v.tags) TRY(run(db::replace_library_skill_tags(c, id, tags_within_rules(*v.tags))));
    const auto tone = listing.icon_tone;
    // The range is tested before the narrowing cast, which would turn 257 into a valid-looking 1.
    // An unchanged tone is not written again.
    if (tone && *tone >= 1 && *tone <= 12 && *tone != before.icon_tone)
        TRY(run(db::set_library_skill_icon_tone(c, id, static_cast<std::uint8_t>(*tone))));
    return {};
}

// Whether the stored skill now shows exactly what the listing carries (and it carries something).
bool listing_matches(const records::LibrarySkillRecord& after, const std::vector<std::string>& stored_tags,
                     const ListingValues& v) {
    // A version or an icon tone alone is not enough to count as payload, so such a listing never
    // leads to a new digest.
    const bool payload = v.name.value || v.description.value || v.icon || v.cover || v.style || v.tags;
    if (!payload || (v.style_word && !v.style)) return false;
    // Absent values are compared too: in Fill mode a local name that the listing lacks is a
    // mismatch. A dropped name or description also rules out a match, while a dropped version is
    // let through below.
    if (!v.name.usable || v.name.value != after.display_name) return false;
    if (!v.description.usable || v.description.value != after.display_description) return false;
    if (v.version.usable && v.version.value != after.display_version) return false;
    // A stored custom icon must equal the listing's. With any other source the listing must carry
    // no icon, since an applied one would have been stored as custom.
    if (after.icon_source == IconSource::Custom ? !(v.icon && v.icon == after.icon) : v.icon.has_value()) return false;
    // The comparison uses the uncut list and its order, so a tag dropped or moved by
    // tags_within_rules makes the listing differ from the stored skill.
    if (v.tags && *v.tags != stored_tags) return false;
    return !v.style || after.display_style == *v.style;
}

}  // namespace

std::vector<std::string> tags_within_rules(const std::vector<std::string>& tags) {
    const records::SkillTag* category = nullptr;
    // The category is searched for first, over the whole list, because secondary tags can stand
    // before it. If a and b belong to category c and x does not, the list a, c, a, x, b gives c,
    // a, b.
    for (const auto& tag : tags) {
        const auto* entry = records::find_skill_tag(tag);
        if (entry && entry->level == 1) {
            category = entry;
            break;
        }
    }
    // Secondary tags have no place without their category, so a list without one gives no tags at
    // all.
    if (!category) return {};
    std::vector<std::string> kept{std::string(category->slug)};
    std::size_t secondary = 0;
    for (const auto& tag : tags) {
        const auto* entry = records::find_skill_tag(tag);
        if (!entry || entry->level != 2 || entry->parent != category->slug) continue;
        // Repeats are skipped before the limit is tested, so they do not use up one of the
        // secondary places.
        if (std::find(kept.begin(), kept.end(), tag) != kept.end()) continue;
        if (secondary == kMaxLevel2Tags) break;
        kept.push_back(tag);
        ++secondary;
    }
    return kept;
}

std::expected<void, std::string> store_owner_listing_digest(db::Connection& c, std::string_view library_skill_id,
                                                            std::string_view owner_user_id) {
    auto row = db::load_library_skill(c, library_skill_id);
    if (!row) return std::unexpected(db_text(row.error()));
    if (!*row) return {};
    auto tags = db::load_library_skill_tags(c, library_skill_id);
    // The row is loaded without relying on its tags; they are read separately and put into the
    // record, because the digest is computed from that one record.
    if (!tags) return std::unexpected(db_text(tags.error()));
    (*row)->tags = std::move(*tags);
    const auto digest = sync::compute_listing_digest(**row);
    // Both ids must match, so attributions of the same skill to other owners keep their digest,
    // and no attribution is created.
    auto written = c.execute(
        "UPDATE library_skill_attributions SET listing_hash = ?3, updated_at = datetime('now') "
        "WHERE library_skill_id = ?1 AND owner_user_id = ?2",
        library_skill_id, owner_user_id, digest);
    if (!written) return std::unexpected(db_text(written.error()));
    return {};
}

std::expected<void, std::string> apply_listing_for_cloud_write(db::Connection& c, std::string_view library_skill_id,
                                                               std::string_view owner_user_id,
                                                               const std::optional<records::CloudSkillListing>& listing,
                                                               ListingMode mode) {
    if (!listing || carries_nothing(*listing)) return {};
    const bool replace = mode == ListingMode::Replace;
    // Must be read before the first write: the steps below decide from this snapshot what was
    // local, and a later read would take values just written for local ones.
    TRY_ASSIGN(before, load(c, library_skill_id));
    const auto values = read_listing(*listing, replace);
    TRY(write_texts(c, library_skill_id, before, values, replace));
    TRY(write_icon(c, library_skill_id, before, values, replace));
    TRY(write_cover_and_style(c, library_skill_id, before, values, replace));
    TRY(write_tags_and_tone(c, library_skill_id, before, *listing, values));

    // The comparison needs what is really stored now, since the steps above may have kept local
    // values or dropped listing values.
    TRY_ASSIGN(after, load(c, library_skill_id));
    auto stored_tags = db::load_library_skill_tags(c, library_skill_id);
    if (!stored_tags) return std::unexpected(db_text(stored_tags.error()));
    if (!listing_matches(after, *stored_tags, values)) return {};
    return store_owner_listing_digest(c, library_skill_id, owner_user_id);
}

}  // namespace orvane_lib::library
