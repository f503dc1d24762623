/*
 * Reduces a skill record's display fields to one comparable digest, and separately filters
 * attributions by workspace. The digest depends on the order of the feed calls and on the
 * normalization before them, so changing either makes digests stored earlier stop matching.
 */
#include "backend/sync/listing_digest.hpp"

#include "backend/platform/sha256.hpp"
#include "backend/records/enums.hpp"
#include "backend/text/unicode_text.hpp"

namespace orvane_lib::sync {

std::string normalize_media_reference(std::optional<std::string_view> reference) {
    if (!reference) return {};
    const auto trimmed = text::trim_white_space(*reference);
    // The prefix is six characters long, so "local:12" becomes "blob:12".
    if (trimmed.starts_with("local:")) return "blob:" + std::string(trimmed.substr(6));
    if (trimmed.starts_with("blob:")) return std::string(trimmed);
    return {};
}

std::string compute_listing_digest(const records::LibrarySkillRecord& record) {
    platform::Sha256 digest;
    // The zero byte marks where a text ends: without it "ab" then "c" would hash like "a" then
    // "bc". The explicit length 1 is needed because a view made from the literal alone would be
    // empty.
    const auto feed = [&digest](std::string_view text) {
        digest.update(text);
        digest.update(std::string_view("\0", 1));
    };
    const auto optional_view = [](const std::optional<std::string>& text) -> std::optional<std::string_view> {
        if (!text) return std::nullopt;
        return std::string_view(*text);
    };
    // A missing override and a blank one both feed an empty text and so hash alike.
    feed(record.display_name ? text::trim_white_space(*record.display_name) : std::string_view());
    feed(record.display_description ? text::trim_white_space(*record.display_description) : std::string_view());
    // Other icon sources still feed an empty text, which keeps the later fields in their
    // positions.
    feed(record.icon_source == records::IconSource::Custom ? normalize_media_reference(optional_view(record.icon))
                                                           : std::string());
    feed(normalize_media_reference(optional_view(record.cover_blob_ref)));
    // Tags are joined in stored order, so reordering them changes the digest.
    std::string tags;
    for (std::size_t i = 0; i < record.tags.size(); ++i) {
        if (i > 0) tags += '\n';
        tags += record.tags[i];
    }
    feed(tags);
    feed(record.display_style == records::DisplayStyle::Cover ? "cover" : "icon");
    return platform::to_hex(digest.finish());
}

std::optional<records::LibrarySkillAttribution> filter_attribution_by_workspaces(
    const std::optional<records::LibrarySkillAttribution>& attribution,
    const std::optional<std::unordered_set<std::string>>& workspace_ids) {
    if (!workspace_ids || !attribution) return attribution;
    if (!workspace_ids->contains(attribution->workspace_id)) return std::nullopt;
    return attribution;
}

}  // namespace orvane_lib::sync
