// A cloud listing written onto a library skill in fill and replace mode, and when its digest is
// declared in step, on a real database.
#include <gtest/gtest.h>

#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/spaces/cloud_listing.hpp"
#include "backend/sync/listing_digest.hpp"
#include "tests/library/library_fixture.hpp"

namespace {

using namespace librarytest;
namespace library = orvane_lib::library;
using records::CloudSkillListing;

// Checks a whole skill row at once after each listing is applied. SetUp seeds skill s with an
// attribution for u1, apply writes a listing in fill or replace mode, row flattens the resulting
// columns and tags into one string, and digest compares the stored hash with one computed afresh
// from the loaded row. Several tests apply more than once to the same skill, so the order of their
// steps matters: each result starts from the row the step before left.
class CloudListing : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        add_skill("s", "s");
        exec(
            "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
            "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash) VALUES "
            "('s', 'u1', 'cs1', 'ws1', 'team', 'v1', 'h1', 'v1', 'h1')");
    }
    // ASSERT_TRUE leaves just this helper, not the calling test, so after a failed apply the test
    // goes on and its row checks may fail too.
    void apply(const CloudSkillListing& listing, bool replace) {
        auto applied = library::apply_cloud_listing_to_library_skill(c(), "s", "u1", listing, replace);
        ASSERT_TRUE(applied) << applied.error();
    }
    // name|description|version|icon|source|cover|style|tone|tags
    std::string row() {
        // In SQL, joining NULL to text gives NULL, so each nullable column is turned into '-'
        // first; otherwise one unset column would wipe out the whole string. The inner ORDER BY
        // slot makes the tag order part of what is compared.
        return text(
                   "SELECT IFNULL(display_name, '-') || '|' || IFNULL(display_description, '-') || '|' || "
                   "IFNULL(display_version, '-') || '|' || IFNULL(icon, '-') || '|' || IFNULL(icon_source, '-') || "
                   "'|' || IFNULL(cover_blob_ref, '-') || '|' || display_style || '|' || icon_tone || '|' || "
                   "IFNULL((SELECT group_concat(tag_slug, ',') FROM (SELECT tag_slug FROM library_skill_tags WHERE "
                   "library_skill_id = 's' ORDER BY slot)), '') FROM library_skills WHERE id = 's'")
            .value_or("<none>");
    }
    // "none", "current" (the digest of the row as it is) or "other".
    std::string digest() {
        // The hash is recomputed from the stored row, not from the listing, so "current" means
        // that the digest describes what the database holds now. A skill that can't be loaded
        // counts as "other".
        const auto stored = text("SELECT listing_hash FROM library_skill_attributions WHERE library_skill_id = 's'");
        if (!stored) return "none";
        auto skill = db::load_library_skill(c(), "s");
        return skill && *skill && *stored == orvane_lib::sync::compute_listing_digest(**skill) ? "current" : "other";
    }
    // Sets all the fields that row() shows. The blanks around the name and the v before the
    // version are there to be removed: the row ends up with Name and 1.2.3.
    static CloudSkillListing full() {
        CloudSkillListing l;
        l.name = " Name ";
        l.description = "Desc";
        l.version = "v1.2.3";
        l.icon = "https://i.example/i.png";
        l.cover = "blob:c";
        l.display_style = "cover";
        l.tags = std::vector<std::string>{"development"};
        l.icon_tone = 5;
        return l;
    }
};

TEST_F(CloudListing, EmptyListingReadsNothing) {
    CloudSkillListing blank;
    blank.name = "  ";
    // An empty tag list does not count as content, even in replace mode, so this listing succeeds
    // without the skill being there.
    blank.tags = std::vector<std::string>{};
    EXPECT_TRUE(library::apply_cloud_listing_to_library_skill(c(), "missing", "u1", blank, true));
    EXPECT_TRUE(library::apply_cloud_listing_to_library_skill(c(), "missing", "u1", std::nullopt, false));
    auto missing = library::apply_cloud_listing_to_library_skill(c(), "missing", "u1", full(), false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "库记录不存在");
}

TEST_F(CloudListing, FillTakesEverythingOnAnEmptySkillAndDeclaresItInStep) {
    // An icon whose source is author does not count as a local choice, so fill may replace it;
    // compare the custom icon in the next test.
    exec("UPDATE library_skills SET icon = 'author.png', icon_source = 'author'");
    apply(full(), false);
    EXPECT_EQ(row(), "Name|Desc|1.2.3|https://i.example/i.png|custom|blob:c|cover|5|development");
    // The trimmed name and the shortened version still count as matching the listing.
    EXPECT_EQ(digest(), "current");
}

TEST_F(CloudListing, FillKeepsLocalValuesAndThenIsNotInStep) {
    exec(
        "UPDATE library_skills SET display_name = 'Mine', icon = 'mine.png', icon_source = 'custom', "
        "cover_blob_ref = 'blob:local'");
    apply(full(), false);
    // The local cover and the icon style stay: the listing's style is not written either.
    EXPECT_EQ(row(), "Mine|Desc|1.2.3|mine.png|custom|blob:local|icon|5|development");
    EXPECT_EQ(digest(), "none");
}

TEST_F(CloudListing, ReplaceClearsWhatTheListingLacksAndKeepsWhatBreaksARule) {
    exec(
        "UPDATE library_skills SET display_name = 'Old', display_description = 'Old desc', icon = 'mine.png', "
        "icon_source = 'custom', cover_blob_ref = 'blob:old'");
    CloudSkillListing l;
    l.name = "New";
    // One character past the accepted 2000 would be a guess, but 2001 is refused: the old
    // description stays even in replace mode, while the absent icon, cover and version are
    // cleared.
    l.description = std::string(2001, 'd');
    l.tags = std::vector<std::string>{};
    apply(l, true);
    EXPECT_EQ(row(), "New|Old desc|-|-|-|-|icon|3|");
    EXPECT_EQ(digest(), "none");  // the too-long description does not match

    // An absent description, unlike a refused one, clears the stored text, and the row can then
    // match the listing.
    l.description.reset();
    apply(l, true);
    EXPECT_EQ(row(), "New|-|-|-|-|-|icon|3|");
    EXPECT_EQ(digest(), "current");

    // An author icon stays when the listing has none.
    exec("UPDATE library_skills SET icon = 'author.png', icon_source = 'author'");
    apply(l, true);
    EXPECT_EQ(row(), "New|-|-|author.png|author|-|icon|3|");
}

TEST_F(CloudListing, TagsFollowTheLibraryRules) {
    struct Case {
        std::vector<std::string> tags;
        bool replace;
        std::string stored;
        // "other" here stands for tags that differ from the listing; the check below expects no
        // digest at all for it.
        std::string digest;
    };
    // The cases run in order on one skill. The second leaves the tags of the first in place, and
    // the third is what empties them before the long list is tried.
    const std::vector<Case> cases = {
        {{"development", "code-review"}, false, "development,code-review", "current"},
        {{}, false, "development,code-review", "current"},  // ignored in fill mode
        {{}, true, "", "current"},
        // Unknown, repeated, second category, foreign secondary and a fifth tag are left out.
        {{"nope", "development", "development", "design-media", "code-review", "ui-design", "bug-fix", "frontend-dev",
          "backend-dev"},
         true,
         "development,code-review,bug-fix,frontend-dev",
         "other"},
        // Reordered (category first): stored, but not what the listing says.
        {{"code-review", "development"}, true, "development,code-review", "other"},
    };
    // Inside this loop c is the case and hides the fixture's connection method c(); apply and
    // digest still reach the connection through their own scope.
    for (const auto& c : cases) {
        exec("UPDATE library_skill_attributions SET listing_hash = NULL");
        CloudSkillListing l;
        // The name keeps the listing from being blank. Without it, the empty tag list in replace
        // mode would be passed over instead of clearing the tags.
        l.name = "N";
        l.tags = c.tags;
        apply(l, c.replace);
        EXPECT_EQ(text("SELECT IFNULL((SELECT group_concat(tag_slug, ',') FROM (SELECT tag_slug FROM "
                       "library_skill_tags WHERE library_skill_id = 's' ORDER BY slot)), '')"),
                  c.stored)
            << testing::PrintToString(c.tags);
        EXPECT_EQ(digest(), c.digest == "current" ? "current" : "none") << testing::PrintToString(c.tags);
    }
}

TEST_F(CloudListing, StyleToneAndVersionRules) {
    CloudSkillListing l;
    l.display_style = "Cover";  // unknown word: left out, no error, not in step
    apply(l, true);
    EXPECT_EQ(row(), "-|-|-|-|-|-|icon|3|");
    EXPECT_EQ(digest(), "none");

    // Surrounding blanks are trimmed but letter case is not folded: "cover " is accepted where
    // "Cover" was not.
    l.display_style = "cover ";
    apply(l, true);
    EXPECT_EQ(row(), "-|-|-|-|-|-|cover|3|");
    EXPECT_EQ(digest(), "current");

    // 12 is accepted, while 0, 13 and -1 leave the tone at 3. The accepted value comes last, so
    // the refused ones are checked against an unchanged 3.
    for (const auto& [tone, stored] : std::vector<std::pair<std::int64_t, int>>{{0, 3}, {13, 3}, {-1, 3}, {12, 12}}) {
        CloudSkillListing t;
        t.icon_tone = tone;
        apply(t, false);
        EXPECT_EQ(count("SELECT icon_tone FROM library_skills"), stored) << tone;
    }

    // The style step above left a digest in place, which has to go before the version case can
    // show whether it writes one.
    exec("UPDATE library_skill_attributions SET listing_hash = NULL");
    CloudSkillListing v;
    v.version = "2.0.0";
    apply(v, true);
    EXPECT_EQ(text("SELECT display_version FROM library_skills"), "2.0.0");
    // A version without the leading v is stored as given but not declared in step, unlike the
    // v1.2.3 of full().
    EXPECT_EQ(digest(), "none");
}

}  // namespace
