// The cloud listing as an install or a claim copies it onto a library skill: fill keeps local
// values, replace overrides them, values that break a rule are dropped without an error, and the
// owner's listing digest is written only when everything the listing carries now matches.
#include <gtest/gtest.h>

#include "backend/library/spaces/cloud_listing.hpp"
#include "tests/library/library_fixture.hpp"

namespace librarytest {
namespace {

namespace lib = orvane_lib::library;
using Listing = records::CloudSkillListing;

// Applies hand-made listings to one seeded skill and reads the stored rows back with SQL. SetUp
// stores skill s and its attribution for owner u1; a test then passes a listing and the replace
// flag to apply, looks at the columns, and asks digest whether a listing hash was written. The tag
// test skips the database and calls the filter directly. Several queries have no WHERE clause, so
// they depend on there being a single skill and a single attribution.
class CloudListingRules : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        add_skill("s", ".spaces/ws1/s");
        // listing_hash is left out of the insert, so digest() is empty until an apply writes it.
        exec(
            "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
            "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash) "
            "VALUES ('s', 'u1', 'cs', 'ws1', 'personal', 'v1', 'h', 'v1', 'h')");
    }
    std::expected<void, std::string> apply(const Listing& l, bool replace) {
        return lib::apply_cloud_listing_to_library_skill(c(), "s", "u1", l, replace);
    }
    std::optional<std::string> digest() { return text("SELECT listing_hash FROM library_skill_attributions"); }
};

TEST_F(CloudListingRules, TagsAreCutToTheTagRules) {
    // A secondary tag needs its category somewhere in the list, before or after it: tool-calling
    // alone gives nothing, but is kept, in its given place, ahead of ai-agent. The second category
    // business-operations falls out and takes sales-assistant with it. Five valid tags are cut to
    // the first four.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{"nope", "ai-agent"}, {"ai-agent"}},
        {{"tool-calling", "ai-agent"}, {"tool-calling", "ai-agent"}},
        {{"ai-agent", "business-operations", "sales-assistant"}, {"ai-agent"}},
        {{"ai-agent", "agent-framework", "task-automation", "multi-agent-collab", "tool-calling"},
         {"ai-agent", "agent-framework", "task-automation", "multi-agent-collab"}},
        {{"ai-agent", "tool-calling", "tool-calling"}, {"ai-agent", "tool-calling"}},
        {{"tool-calling"}, {}},
    };
    for (const auto& [given, kept] : cases) EXPECT_EQ(lib::filter_listing_tags(given), kept);
}

TEST_F(CloudListingRules, FillKeepsLocalValuesAndWritesTheDigestOnlyOnAFullMatch) {
    exec("UPDATE library_skills SET display_name = 'Mine'");
    const Listing listing{.name = "Cloud",
                          .description = "Desc",
                          .icon = "blob:1",
                          .tags = std::vector<std::string>{"ai-agent"}};
    // Three of the four values are taken, but the name stays Mine, and that one mismatch is enough
    // to withhold the digest.
    ASSERT_TRUE(apply(listing, false));
    EXPECT_EQ(text("SELECT display_name FROM library_skills"), "Mine");
    EXPECT_EQ(text("SELECT display_description FROM library_skills"), "Desc");
    EXPECT_EQ(text("SELECT icon_source FROM library_skills"), "custom");
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skill_tags"), 1);
    EXPECT_FALSE(digest());

    ASSERT_TRUE(apply(listing, true));
    EXPECT_EQ(text("SELECT display_name FROM library_skills"), "Cloud");
    EXPECT_TRUE(digest());
}

TEST_F(CloudListingRules, BrokenValuesAreDroppedWithoutAnError) {
    const std::vector<std::pair<std::string, Listing>> cases = {
        {"unknown style", Listing{.name = "N", .display_style = "Banner"}},
        {"filtered tags", Listing{.name = "N", .tags = std::vector<std::string>{"tool-calling", "nope"}}},
        {"long name", Listing{.name = std::string(121, 'n')}},
    };
    for (const auto& [label, listing] : cases) {
        // The cases share one attribution row, so a hash left by an earlier case would hide a
        // failure here.
        exec("UPDATE library_skill_attributions SET listing_hash = NULL");
        EXPECT_TRUE(apply(listing, true)) << label;
        EXPECT_FALSE(digest()) << label;
    }
    EXPECT_EQ(text("SELECT display_style FROM library_skills"), "icon");
    // text() is empty when no row matches, so this says that the 121-character name was not
    // stored.
    EXPECT_FALSE(text("SELECT display_name FROM library_skills WHERE display_name = '" + std::string(121, 'n') + "'"));

    // Nothing to carry reads nothing: a missing skill is then no error either.
    EXPECT_TRUE(lib::apply_cloud_listing_to_library_skill(c(), "missing", "u1", Listing{.name = "  "}, false));
    // One non-blank value is enough to make the skill row needed, and its absence an error.
    EXPECT_EQ(lib::apply_cloud_listing_to_library_skill(c(), "missing", "u1", Listing{.name = "x"}, false).error(),
              "库记录不存在");
}

}  // namespace
}  // namespace librarytest
