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
    bool usable = true;
    std::optional<std::string> value{};
};

template <class Normalizer>
Normalized normalize(const std::optional<std::string>& raw, Normalizer normalizer) {
    auto out = normalizer(raw);
    if (!out) return {false, std::nullopt};
    return {true, std::move(*out)};
}

std::expected<records::LibrarySkillRecord, std::string> load(db::Connection& c, std::string_view id) {
    auto row = db::load_library_skill(c, id);
    if (!row) return std::unexpected(db_text(row.error()));
    if (!*row) return std::unexpected(std::string("库记录不存在"));
    return std::move(**row);
}

}  // namespace

std::vector<std::string> tags_within_rules(const std::vector<std::string>& tags) {
    const records::SkillTag* category = nullptr;
    for (const auto& tag : tags) {
        const auto* entry = records::find_skill_tag(tag);
        if (entry && entry->level == 1) {
            category = entry;
            break;
        }
    }
    if (!category) return {};
    std::vector<std::string> kept{std::string(category->slug)};
    std::size_t secondary = 0;
    for (const auto& tag : tags) {
        const auto* entry = records::find_skill_tag(tag);
        if (!entry || entry->level != 2 || entry->parent != category->slug) continue;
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
    if (!tags) return std::unexpected(db_text(tags.error()));
    (*row)->tags = std::move(*tags);
    const auto digest = sync::compute_listing_digest(**row);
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
    if (!listing) return {};
    const bool replace = mode == ListingMode::Replace;
    const auto icon = present(listing->icon);
    const auto cover = present(listing->cover);
    const auto style_word = present(listing->display_style);
    // An unknown style word is skipped like any other value that breaks its rule.
    std::optional<DisplayStyle> style;
    if (style_word) {
        if (auto parsed = db::parse_display_style(*style_word)) style = *parsed;
    }
    const bool has_tags = listing->tags && !listing->tags->empty();
    if (!present(listing->name) && !present(listing->description) && !icon && !cover && !style_word &&
        !present(listing->version) && !has_tags && !listing->icon_tone)
        return {};

    TRY_ASSIGN(before, load(c, library_skill_id));
    const auto name = normalize(listing->name, normalize_display_name);
    const auto description = normalize(listing->description, normalize_display_description);
    const auto version = normalize(listing->version, normalize_display_version);

    if (replace) {
        const auto pick = [](const Normalized& n, const std::optional<std::string>& local) {
            return n.usable ? n.value : local;
        };
        auto written = c.execute(
            "UPDATE library_skills SET display_name = ?2, display_description = ?3, display_version = ?4, "
            "updated_at = datetime('now') WHERE id = ?1",
            library_skill_id, pick(name, before.display_name), pick(description, before.display_description),
            pick(version, before.display_version));
        if (!written) return std::unexpected(db_text(written.error()));
    } else {
        const auto take = [](const Normalized& n, const std::optional<std::string>& local) {
            return n.usable && !local ? n.value : std::nullopt;
        };
        const auto new_name = take(name, before.display_name);
        const auto new_description = take(description, before.display_description);
        const auto new_version = take(version, before.display_version);
        if (new_name || new_description || new_version) {
            auto written = c.execute(
                "UPDATE library_skills SET display_name = COALESCE(?2, display_name), "
                "display_description = COALESCE(?3, display_description), "
                "display_version = COALESCE(?4, display_version), updated_at = datetime('now') WHERE id = ?1",
                library_skill_id, new_name, new_description, new_version);
            if (!written) return std::unexpected(db_text(written.error()));
        }
    }

    const bool local_custom = before.icon_source == IconSource::Custom;
    if (!(mode == ListingMode::Fill && local_custom)) {
        if (icon) {
            if (auto r = db::set_library_skill_icon(c, library_skill_id, icon, IconSource::Custom); !r)
                return std::unexpected(db_text(r.error()));
        } else if (replace && local_custom) {
            if (auto r = db::set_library_skill_icon(c, library_skill_id, std::nullopt, std::nullopt); !r)
                return std::unexpected(db_text(r.error()));
        }
    }

    if (cover) {
        if (replace || !before.cover_blob_ref) {
            auto r = c.execute(
                "UPDATE library_skills SET cover_blob_ref = ?2, updated_at = datetime('now') WHERE id = ?1",
                library_skill_id, *cover);
            if (!r) return std::unexpected(db_text(r.error()));
        }
    } else if (replace && before.cover_blob_ref) {
        auto r = c.execute(
            "UPDATE library_skills SET cover_blob_ref = NULL, updated_at = datetime('now') WHERE id = ?1",
            library_skill_id);
        if (!r) return std::unexpected(db_text(r.error()));
    }

    if (style) {
        const auto implied = before.cover_blob_ref ? DisplayStyle::Cover : DisplayStyle::Icon;
        if (replace || before.display_style == implied) {
            if (auto r = db::set_library_skill_display_style(c, library_skill_id, *style); !r)
                return std::unexpected(db_text(r.error()));
        }
    }

    std::optional<std::vector<std::string>> listed_tags;
    if (listing->tags && (replace || !listing->tags->empty())) {
        listed_tags = *listing->tags;
        if (auto r = db::replace_library_skill_tags(c, library_skill_id, tags_within_rules(*listing->tags)); !r)
            return std::unexpected(db_text(r.error()));
    }

    if (listing->icon_tone && *listing->icon_tone >= 1 && *listing->icon_tone <= 12 &&
        *listing->icon_tone != before.icon_tone) {
        if (auto r = db::set_library_skill_icon_tone(c, library_skill_id,
                                                     static_cast<std::uint8_t>(*listing->icon_tone));
            !r)
            return std::unexpected(db_text(r.error()));
    }

    TRY_ASSIGN(after, load(c, library_skill_id));
    auto stored_tags = db::load_library_skill_tags(c, library_skill_id);
    if (!stored_tags) return std::unexpected(db_text(stored_tags.error()));

    const bool payload = name.value || description.value || icon || cover || style ||
                         (listed_tags && (replace || !listed_tags->empty()));
    bool matches = name.usable && name.value == after.display_name && description.usable &&
                   description.value == after.display_description &&
                   (!version.usable || version.value == after.display_version);
    if (after.icon_source == IconSource::Custom) matches = matches && icon && icon == after.icon;
    else matches = matches && !icon;
    if (listed_tags) matches = matches && *listed_tags == *stored_tags;
    if (style) matches = matches && after.display_style == *style;
    if (style_word && !style) matches = false;
    if (!payload || !matches) return {};
    return store_owner_listing_digest(c, library_skill_id, owner_user_id);
}

}  // namespace orvane_lib::library
