// The digest of a library skill's display fields as last published to a cloud space. The listing
// compares it with the digest stored on the skill's attribution to tell whether the local display
// values still match what the space shows. (Staged "local:" references are checked by
// records/staged_icon_reference.hpp.)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "backend/records/library.hpp"

namespace orvane_lib::sync {

// A media reference as the published listing would name it: trimmed; "local:" + digits becomes
// "blob:" + the same digits, a "blob:" reference stays whole, anything else is the empty text.
std::string normalize_media_reference(std::optional<std::string_view> reference);

// SHA-256, as 64 lower-case hexadecimal digits, over six texts each followed by one zero byte:
// the trimmed display name and description overrides, the normalized icon (only for a custom
// icon), the normalized cover, the tags joined by line feeds, and the display style word.
std::string compute_listing_digest(const records::LibrarySkillRecord& record);

// Without a set the attribution as it is; with one, the attribution only when the set holds its
// workspace (an empty set keeps none).
std::optional<records::LibrarySkillAttribution> filter_attribution_by_workspaces(
    const std::optional<records::LibrarySkillAttribution>& attribution,
    const std::optional<std::unordered_set<std::string>>& workspace_ids);

}  // namespace orvane_lib::sync
