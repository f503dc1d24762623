// A cloud listing copied onto a library skill's display values as a cloud install or a claim
// leaves them: either filling only what is empty locally, or replacing it, and the owner's listing
// digest written only when every value the listing carries now matches the stored skill.
//
// Listing values that break the local rules (too long, not a version, an unknown display-style
// word, tags beyond the tag rules) are dropped without an error: they come from the cloud and must
// never fail an install or a claim whose rows are already committed.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/db/connection.hpp"
#include "backend/records/cloud.hpp"

namespace orvane_lib::library {

enum class ListingMode { Fill, Replace };

// The listing's tags cut to the tag rules: known slugs, each once, the first category and at most
// three secondary tags of that category, in list order.
std::vector<std::string> tags_within_rules(const std::vector<std::string>& tags);

// Nothing to do without a listing or with one that carries nothing. Errors: "库记录不存在", the
// database's text. No transaction of its own: what an earlier statement wrote stays.
std::expected<void, std::string> apply_listing_for_cloud_write(db::Connection& c, std::string_view library_skill_id,
                                                               std::string_view owner_user_id,
                                                               const std::optional<records::CloudSkillListing>& listing,
                                                               ListingMode mode);

// Stores the digest of the skill's current display values on the owner's attribution; a missing
// skill or attribution changes nothing.
std::expected<void, std::string> store_owner_listing_digest(db::Connection& c, std::string_view library_skill_id,
                                                            std::string_view owner_user_id);

}  // namespace orvane_lib::library
