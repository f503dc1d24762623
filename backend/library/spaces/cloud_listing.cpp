/*
 * Merges a cloud skill's listing into the library row attributed to it and keeps the digest that
 * tells whether the two agree. A full listing is normalised once, then the text, media and tag
 * writers decide from the same record loaded before the first write, and a second load decides
 * whether the digest may be stored. The icon and cover entry points write their own medium and
 * renew the digest only if it still described the row beforehand. The two version functions at the
 * end update attribution rows alone and leave the display fields as they are.
 */
#include "backend/library/spaces/cloud_listing.hpp"

#include <algorithm>
#include <vector>

#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/library_skill_cover.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/core/declared_icon.hpp"
#include "backend/library/core/display_metadata.hpp"
#include "backend/records/skill_tags.hpp"
#include "backend/sync/listing_digest.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::library {
namespace {

using records::DisplayStyle;
using records::IconSource;
using Text = std::optional<std::string>;

constexpr std::size_t kMaxSecondaryTags = 3;

// Turns a database error into its text so that callers can return it as their own error. The void
// case needs its own branch because there is no value to move out of the result.
template <class T>
std::expected<T, std::string> db_result(db::DbResult<T>&& result) {
    if (!result) return std::unexpected(result.error().to_string());
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*result);
}

// A missing row is an error here, unlike in mark_listing_synced, where it counts as nothing to do.
std::expected<records::LibrarySkillRecord, std::string> load_existing(db::Connection& c, std::string_view id) {
    TRY_ASSIGN(loaded, db::load_library_skill(c, id));
    if (!loaded) return std::unexpected(library_record_missing_error());
    return std::move(*loaded);
}

// A listing field's normalised value, or none when the text broke its rule (`usable` false then).
struct Normalised {
    // True with an empty value means the listing has no such text, which replace mode takes as an
    // order to clear the column. False means the text was rejected, and then the stored value is
    // kept.
    bool usable = true;
    Text value{};
};
Normalised normalised(const std::expected<Text, std::string>& result) {
    if (!result) return {false, std::nullopt};
    return {true, *result};
}

// Text made only of blanks counts as absent.
bool present(const Text& text) { return text && !text::is_blank(*text); }

std::string_view style_word(DisplayStyle style) { return style == DisplayStyle::Cover ? "cover" : "icon"; }

std::expected<void, std::string> set_display_texts(db::Connection& c, std::string_view id, const Text& name,
                                                   const Text& description, const Text& version, bool keep_set) {
    // In the COALESCE form an empty parameter leaves its column as it is, so one statement can
    // fill some columns and spare the others. The plain form writes an empty parameter as NULL and
    // so clears the column.
    const char* sql = keep_set ? "UPDATE library_skills SET display_name = COALESCE(?2, display_name), "
                                 "display_description = COALESCE(?3, display_description), "
                                 "display_version = COALESCE(?4, display_version), updated_at = datetime('now') "
                                 "WHERE id = ?1"
                               : "UPDATE library_skills SET display_name = ?2, display_description = ?3, "
                                 "display_version = ?4, updated_at = datetime('now') WHERE id = ?1";
    TRY(db_result(c.execute(sql, id, name, description, version)));
    return {};
}

// An empty tag list counts as nothing. A listing with only an empty list therefore changes nothing
// even in replace mode, while the same list beside a name does clear the tags there.
bool carries_nothing(const records::CloudSkillListing& l) {
    return !present(l.name) && !present(l.description) && !present(l.icon) && !present(l.cover) &&
           !present(l.display_style) && !present(l.version) && !(l.tags && !l.tags->empty()) && !l.icon_tone;
}

// A listing read once: its normalised texts, trimmed media and the style word it names.
struct ListingFields {
    // An empty tag list survives only in replace mode, where it clears the stored tags. In fill
    // mode it becomes none, so the stored tags stay and the list plays no part in the match.
    ListingFields(const records::CloudSkillListing& l, bool replace)
        : name(normalised(normalize_display_name(l.name))),
          description(normalised(normalize_display_description(l.description))),
          version(normalised(normalize_display_version(l.version))),
          icon(trim_optional_text(l.icon)),
          cover(trim_optional_text(l.cover)),
          style_text(trim_optional_text(l.display_style)),
          tags(l.tags && (replace || !l.tags->empty()) ? l.tags : std::nullopt) {
        // An unknown word is left out like any other value that breaks its rule; it then cannot match.
        if (style_text)
            if (auto parsed = db::parse_display_style(*style_text)) style = *parsed;
    }

    // The tone is not counted, so a listing with a tone alone is stored without renewing the
    // digest. A rejected text has no value and does not count either, but an unknown style word
    // does, and matches then fails on it.
    bool carries_payload() const { return name.value || description.value || icon || cover || style_text || tags; }

    bool matches(const records::LibrarySkillRecord& after) const {
        // A rejected name or description prevents a match, since the row cannot hold what the
        // cloud shows. A rejected version is tolerated.
        const bool texts = name.usable && name.value == after.display_name && description.usable &&
                           description.value == after.display_description &&
                           (!version.usable || version.value == after.display_version);
        // An icon that is not custom did not come from a listing, so the row then matches only a
        // listing without an icon. With a custom icon the listing must name the same one.
        const bool icon_matches = after.icon_source == IconSource::Custom ? icon && icon == after.icon : !icon;
        // The comparison uses the listing's own list, not the filtered one, so a list that lost a
        // tag in filter_listing_tags does not match.
        const bool tags_match = !tags || after.tags == *tags;
        const bool style_matches = !style_text || (style && style_word(after.display_style) == *style_text);
        return texts && icon_matches && tags_match && style_matches;
    }

    Normalised name;
    Normalised description;
    Normalised version;
    Text icon;
    Text cover;
    Text style_text;
    std::optional<DisplayStyle> style{};
    std::optional<std::vector<std::string>> tags;  // only a list that is applied
};

// Replace mode writes all three columns, giving back the old value where the listing's text was
// rejected. Fill mode passes on only texts whose local column is empty: with a local name and no
// local version, the name parameter stays empty and COALESCE keeps the column, while the listing's
// version goes in.
std::expected<void, std::string> write_display_texts(db::Connection& c, const records::LibrarySkillRecord& before,
                                                     const ListingFields& f, bool replace) {
    if (replace)
        return set_display_texts(c, before.id, f.name.usable ? f.name.value : before.display_name,
                                 f.description.usable ? f.description.value : before.display_description,
                                 f.version.usable ? f.version.value : before.display_version, false);
    auto take = [](const Normalised& field, const Text& local) {
        return field.usable && !local ? field.value : Text{};
    };
    const Text name = take(f.name, before.display_name);
    const Text description = take(f.description, before.display_description);
    const Text version = take(f.version, before.display_version);
    // With nothing to fill, the statement is skipped, so updated_at does not move.
    if (!name && !description && !version) return {};
    return set_display_texts(c, before.id, name, description, version, true);
}

std::expected<void, std::string> write_media(db::Connection& c, const records::LibrarySkillRecord& before,
                                             const ListingFields& f, bool replace) {
    // Only a custom icon counts as a local choice. Fill mode may put the listing's icon over one
    // from another source, and replace mode without a listed icon removes a custom icon but leaves
    // others alone.
    const bool local_custom = before.icon_source == IconSource::Custom;
    if (f.icon && (replace || !local_custom))
        TRY(db_result(db::set_library_skill_icon(c, before.id, f.icon, IconSource::Custom)));
    else if (!f.icon && replace && local_custom)
        TRY(db_result(db::set_library_skill_icon(c, before.id, std::nullopt, std::nullopt)));

    // The test uses the cover from before the writes: fill mode adds a cover only where there was
    // none, and replace mode without a listed cover removes the one that was there.
    if (f.cover && (replace || !before.cover_blob_ref))
        TRY(db_result(db::set_library_skill_cover(c, before.id, f.cover)));
    else if (!f.cover && replace && before.cover_blob_ref)
        TRY(db_result(db::set_library_skill_cover(c, before.id, std::nullopt)));

    // An absent or unknown style word leaves the stored style alone in both modes.
    if (!f.style) return {};
    // Fill mode keeps a style the user chose against the cover they had.
    const DisplayStyle implied = before.cover_blob_ref ? DisplayStyle::Cover : DisplayStyle::Icon;
    // A style that differs from the implied one was chosen on purpose. A skill with a cover but
    // the icon style keeps the icon style in fill mode; a skill without a cover and with the icon
    // style takes the listing's word.
    if (replace || before.display_style == implied)
        TRY(db_result(db::set_library_skill_display_style(c, before.id, *f.style)));
    return {};
}

// There is no mode flag here: the constructor has already decided whether the list applies, and a
// list that does replaces the stored tags as a whole.
std::expected<void, std::string> write_tags_and_tone(db::Connection& c, const records::LibrarySkillRecord& before,
                                                     const records::CloudSkillListing& l, const ListingFields& f) {
    if (f.tags) TRY(db_result(db::replace_library_skill_tags(c, before.id, filter_listing_tags(*f.tags))));
    // The range is checked before the cast to eight bits, because a value such as 257 would
    // otherwise turn into 1 and pass as a valid tone. Values outside 1 to 12 are skipped without
    // an error.
    if (l.icon_tone && *l.icon_tone >= 1 && *l.icon_tone <= 12 && *l.icon_tone != before.icon_tone)
        TRY(db_result(db::set_library_skill_icon_tone(c, before.id, static_cast<std::uint8_t>(*l.icon_tone))));
    return {};
}

// Whether the attribution's stored digest (if any) still describes the row: media from the cloud
// then keep it in step.
std::expected<bool, std::string> listing_in_step(db::Connection& c, const records::LibrarySkillRecord& skill,
                                                 std::string_view owner_user_id) {
    TRY_ASSIGN(attribution, db_result(db::load_skill_attribution(c, skill.id, owner_user_id)));
    // Without a stored digest there are no known local edits to hide, so the first media write may
    // set one.
    if (!attribution || !attribution->listing_hash) return true;
    // The record must be the one loaded before the media write, as the digest of a changed row
    // would no longer equal the stored one.
    return *attribution->listing_hash == sync::compute_listing_digest(skill);
}

}  // namespace

// The tag rules of the library (one category, at most three of its secondary tags, each known and
// named once) applied by leaving out what breaks them, in the listing's order.
std::vector<std::string> filter_listing_tags(const std::vector<std::string>& tags) {
    // The category is found in a pass of its own, so a secondary tag listed ahead of its category
    // is still kept. Without a category nothing is kept.
    std::vector<std::string> kept;
    const records::SkillTag* category = nullptr;
    for (const auto& slug : tags) {
        const auto* tag = records::find_skill_tag(slug);
        if (tag && tag->level == 1 && !category) category = tag;
    }
    std::size_t secondary = 0;
    for (const auto& slug : tags) {
        const auto* tag = records::find_skill_tag(slug);
        // Repeats are dropped before the count, so they do not use up one of the three places.
        if (!tag || std::find(kept.begin(), kept.end(), slug) != kept.end()) continue;
        // A second top-level tag fails both branches and is dropped. For a category followed by
        // four of its secondary tags, the result is the category and the first three.
        if (tag == category) kept.push_back(slug);
        else if (tag->level == 2 && category && tag->parent == category->slug && secondary < kMaxSecondaryTags) {
            kept.push_back(slug);
            ++secondary;
        }
    }
    return kept;
}

std::string library_record_missing_error() { return "库记录不存在"; }

std::expected<void, std::string> mark_listing_synced(db::Connection& c, std::string_view library_skill_id,
                                                     std::string_view owner_user_id) {
    // The row is read afresh, so the digest covers whatever was written before the call. Calling
    // this ahead of the writes would store a digest that is stale at once.
    TRY_ASSIGN(skill, db_result(db::load_library_skill(c, library_skill_id)));
    if (!skill) return {};
    TRY(
        db_result(c.execute("UPDATE library_skill_attributions SET listing_hash = ?3, updated_at = datetime('now') "
                            "WHERE library_skill_id = ?1 AND owner_user_id = ?2",
                            library_skill_id, owner_user_id, sync::compute_listing_digest(*skill))));
    return {};
}

std::expected<void, std::string> apply_cloud_listing_to_library_skill(
    db::Connection& c, std::string_view library_skill_id, std::string_view owner_user_id,
    const std::optional<records::CloudSkillListing>& listing, bool replace) {
    // No listing at all also means no change, even in replace mode.
    if (!listing || carries_nothing(*listing)) return {};
    const ListingFields fields(*listing, replace);
    TRY_ASSIGN(before, load_existing(c, library_skill_id));
    TRY(write_display_texts(c, before, fields, replace));
    TRY(write_media(c, before, fields, replace));
    TRY(write_tags_and_tone(c, before, *listing, fields));
    // The match needs the row as stored, because fill mode, the tag rules and rejected texts can
    // each leave it different from the listing.
    TRY_ASSIGN(after, load_existing(c, library_skill_id));
    if (fields.carries_payload() && fields.matches(after)) TRY(mark_listing_synced(c, library_skill_id, owner_user_id));
    return {};
}

std::expected<bool, std::string> apply_cloud_icon_to_library_skill(db::Connection& c, std::string_view owner_user_id,
                                                                   std::string_view cloud_skill_id,
                                                                   const std::optional<std::string>& icon) {
    TRY_ASSIGN(skill, db_result(db::find_attributed_library_skill(c, owner_user_id, cloud_skill_id)));
    if (!skill) return false;
    // Taken before the write: only a row that agreed with its digest may get a new one, otherwise
    // unsynced local edits would look synced.
    TRY_ASSIGN(in_step, listing_in_step(c, *skill, owner_user_id));
    TRY(db_result(db::set_library_skill_icon(c, skill->id, icon, IconSource::Custom)));
    if (in_step) TRY(mark_listing_synced(c, skill->id, owner_user_id));
    return true;
}

std::expected<bool, std::string> apply_cloud_cover_to_library_skill(db::Connection& c, std::string_view owner_user_id,
                                                                    std::string_view cloud_skill_id,
                                                                    const std::optional<std::string>& cover_blob_ref,
                                                                    const std::optional<std::string>& display_style) {
    std::optional<DisplayStyle> style;
    if (display_style) {
        // An unknown word ends the call with an error, where a full listing would just leave it
        // out.
        TRY_ASSIGN(parsed, db::parse_display_style(*display_style));
        style = parsed;
    }
    TRY_ASSIGN(skill, db_result(db::find_attributed_library_skill(c, owner_user_id, cloud_skill_id)));
    if (!skill) return false;
    TRY_ASSIGN(in_step, listing_in_step(c, *skill, owner_user_id));
    TRY(db_result(db::set_library_skill_cover(c, skill->id, cover_blob_ref)));
    // Without a style word only the cover is written and the stored style is not set here.
    if (style) TRY(db_result(db::set_library_skill_display_style(c, skill->id, *style)));
    if (in_step) TRY(mark_listing_synced(c, skill->id, owner_user_id));
    return true;
}

// Leaves base_version and base_hash alone; those move in rebase_matching_attributions. A cloud
// skill without attributions is not an error.
std::expected<void, std::string> observe_latest_cloud_version(db::Connection& c,
                                                              const records::LibraryCloudObservation& observation) {
    TRY(
        db_result(c.execute("UPDATE library_skill_attributions SET latest_cloud_version = ?2, latest_cloud_hash = ?3, "
                            "updated_at = datetime('now') WHERE cloud_skill_id = ?1",
                            observation.cloud_skill_id, observation.latest_version, observation.latest_hash)));
    return {};
}

// With base hash A, library content B and an observed hash B, the base moves to B, so the content
// no longer counts as a local edit. If the content is A or some third value, the base stays. Rows
// whose base hash already equals the observed one are not touched.
std::expected<void, std::string> rebase_matching_attributions(db::Connection& c,
                                                              const records::LibraryCloudObservation& observation) {
    TRY(db_result(c.execute(
        "UPDATE library_skill_attributions SET base_version = ?2, base_hash = ?3, updated_at = datetime('now') "
        "WHERE cloud_skill_id = ?1 AND base_hash != ?3 AND library_skill_id IN "
        "(SELECT id FROM library_skills WHERE content_hash = ?3)",
        observation.cloud_skill_id, observation.latest_version, observation.latest_hash)));
    return {};
}

}  // namespace orvane_lib::library
