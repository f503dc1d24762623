// What the listing tells about a skill's cloud attribution, and the listing's other fields.
#include "backend/library/core/library_listing.hpp"

#include "tests/library/library_fixture.hpp"

namespace librarytest {
namespace {

namespace library = orvane_lib::library;
using records::ListingActionState;
using records::ListingSyncState;

// Two comparisons decide the action for a record whose content is "C": content against base_hash
// tells of a local change, latest_cloud_hash against base_hash of a cloud change. With base "B"
// and latest "N" both differ, so the answer is Conflict; with base "C" and latest "N" only the
// cloud moved, so it is CanUpdate.
TEST(ListingStates, FollowTheAttributionsDigests) {
    records::LibrarySkillRecord record;
    record.content_hash = "C";
    struct Case {
        std::string base, latest;
        ListingActionState action;
    };
    const Case cases[] = {{"C", "C", ListingActionState::Idle},
                          {"C", "N", ListingActionState::CanUpdate},
                          {"B", "B", ListingActionState::CanUpload},
                          {"B", "N", ListingActionState::Conflict}};
    for (const auto& k : cases) {
        records::LibrarySkillAttribution a;
        a.base_hash = k.base;
        a.latest_cloud_hash = k.latest;
        EXPECT_EQ(library::listing_action_state(record, a), k.action) << k.base << k.latest;
    }
    // Without an attribution there is no base to compare with, and the skill counts as one that
    // can be uploaded.
    EXPECT_EQ(library::listing_action_state(record, std::nullopt), ListingActionState::CanUpload);

    records::LibrarySkillAttribution a;
    a.workspace_type = records::CloudWorkspaceType::Creator;
    EXPECT_EQ(library::listing_source(a), records::LibrarySkillSource::Team);
    // While listing_hash is untouched the listing passes as Synced; one that is set and differs
    // from the record's digest makes it Stale.
    EXPECT_EQ(library::listing_sync_state(record, a), ListingSyncState::Synced);
    a.listing_hash = "not the digest";
    EXPECT_EQ(library::listing_sync_state(record, a), ListingSyncState::Stale);
    EXPECT_EQ(library::listing_sync_state(record, std::nullopt), ListingSyncState::NotUploaded);
}

class Listing : public LibraryTest {};

TEST_F(Listing, AFolderWithAnOddNameBesideTheSkillsNeverFailsTheListing) {
    add_skill("s1", "s1");
    // Both names are legal on Linux, yet hold characters that another platform treats as path
    // syntax. Neither folder has a row, so s1 stays the one item.
    write(root() / "odd:name/SKILL.md", "x");
    write(root() / "back\\slash/SKILL.md", "x");
    auto items = library::list_library_skills_with_refresh(c(), root(), std::nullopt, std::nullopt, true, pool());
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].library_path, (root() / "s1").string());
}

TEST_F(Listing, AVanishedFolderIsListedWithoutTimesUntilARefreshRetiresIt) {
    add_skill("s1", "s1");
    exec("UPDATE library_skills SET manifest_json = '{\"declaredIcon\":\"  \"}'");
    // The row outlives its folder here: with false before the pool argument the skill is still
    // listed, but both times are empty.
    stdfs::remove_all(root() / "s1");
    auto items = library::list_library_skills_with_refresh(c(), root(), std::nullopt, std::nullopt, false, pool());
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].created_at_ms, std::nullopt);
    EXPECT_EQ((*items)[0].modified_at_ms, std::nullopt);
    // A declared icon made of blanks alone is reported as no icon.
    EXPECT_EQ((*items)[0].declared_icon, std::nullopt);
}

}  // namespace
}  // namespace librarytest
