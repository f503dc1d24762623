// A cloud skill's listing (display texts, icon, cover, style, tags, tone) onto the library skill
// attributed to it, the listing digest that says the two are in step, and the observed cloud
// versions on the attributions. Plain statements on the caller's connection: no transaction of
// its own, so what ran before a failure stays unless the caller's transaction rolls it back.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/records/cloud.hpp"

namespace orvane_lib::library {

// "库记录不存在"
std::string library_record_missing_error();

// The listing's tags cut to the tag rules: known slugs, each once, the first category and at most
// three secondary tags of that category, in the listing's order.
std::vector<std::string> filter_listing_tags(const std::vector<std::string>& tags);

// Fill mode takes only what is empty locally; replace mode makes the display fields the listing's.
// Values that break their rule (a long name, a bad version, an unknown style word, tags outside
// the tag rules) are left out without an error. The digest is written only when the listing
// carries something and every field it carries now matches the stored skill.
std::expected<void, std::string> apply_cloud_listing_to_library_skill(
    db::Connection& c, std::string_view library_skill_id, std::string_view owner_user_id,
    const std::optional<records::CloudSkillListing>& listing, bool replace);

// Stores the digest of the skill's current display fields on the owner's attribution; a missing
// skill or attribution changes nothing.
std::expected<void, std::string> mark_listing_synced(db::Connection& c, std::string_view library_skill_id,
                                                     std::string_view owner_user_id);

// False when the owner has no library skill attributed to the cloud skill. A listing that was in
// step stays in step; one with unsynced local edits stays stale.
std::expected<bool, std::string> apply_cloud_icon_to_library_skill(db::Connection& c, std::string_view owner_user_id,
                                                                   std::string_view cloud_skill_id,
                                                                   const std::optional<std::string>& icon);
// The style word is checked before anything is written.
std::expected<bool, std::string> apply_cloud_cover_to_library_skill(db::Connection& c, std::string_view owner_user_id,
                                                                    std::string_view cloud_skill_id,
                                                                    const std::optional<std::string>& cover_blob_ref,
                                                                    const std::optional<std::string>& display_style);

// Every owner's attribution of the cloud skill takes the observed latest version and digest.
std::expected<void, std::string> observe_latest_cloud_version(db::Connection& c,
                                                              const records::LibraryCloudObservation& observation);
// Attributions whose library content already is the observed version move their base to it.
std::expected<void, std::string> rebase_matching_attributions(db::Connection& c,
                                                              const records::LibraryCloudObservation& observation);

}  // namespace orvane_lib::library
