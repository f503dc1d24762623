// Scan state: empty table, damaged halves read as empty, round trip, all-or-nothing store.
#include <gtest/gtest.h>

#include "backend/db/local_management/scan_state.hpp"
#include "tests/db/local_management/db_fixture.hpp"

namespace orvane_lib::db {
namespace {

using testing::DbTest;

// Checks that the two rows of local_skill_scan_state, first_seen and last_scan_paths, are stored
// as a unit but read independently. Values go in through store_skill_scan_state, or through raw
// SQL when they have to be damaged, and come back through load.
class ScanStateTest : public DbTest {
protected:
    // An error also returns the empty state, so the EXPECT is what tells a failed load from an
    // empty table.
    records::SkillScanState load() {
        auto state = load_skill_scan_state(db());
        EXPECT_TRUE(state) << state.error().message;
        return state ? *state : records::SkillScanState{};
    }
};

TEST_F(ScanStateTest, StoredStateReadsBackEqual) {
    EXPECT_EQ(load(), records::SkillScanState{});
    const std::map<std::string, std::int64_t> first_seen{{"/a/pdf", 1700000000000}, {"/b/技能", -1}};
    // The paths are deliberately not in sorted order, so the comparison also proves that their
    // order is kept.
    const std::vector<std::string> paths{"/b/技能", "/a/pdf"};
    ASSERT_TRUE(store_skill_scan_state(db(), first_seen, paths));
    EXPECT_EQ(load(), (records::SkillScanState{first_seen, paths}));
    // A second store replaces the state instead of merging: the old map is gone and the table
    // still has two rows.
    ASSERT_TRUE(store_skill_scan_state(db(), {}, {"/c"}));
    EXPECT_EQ(load(), (records::SkillScanState{{}, {"/c"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_skill_scan_state"), 2);
}

TEST_F(ScanStateTest, AnUnreadableHalfReadsAsEmptyWithoutTouchingTheOther) {
    // In turn: an array where an object is expected, a fractional time, a number one above the
    // largest std::int64_t, and text that is not JSON.
    const char* damaged_first_seen[] = {R"(["/a"])", R"({"/a":1.5})", R"({"/a":9223372036854775808})", "not json"};
    for (const char* value : damaged_first_seen) {
        ASSERT_TRUE(
            db().execute("INSERT OR REPLACE INTO local_skill_scan_state (key, value) VALUES "
                         "('first_seen', ?1), ('last_scan_paths', '[\"/a\"]')",
                         std::string(value)));
        EXPECT_EQ(load(), (records::SkillScanState{{}, {"/a"}})) << value;
    }
    // Now the other half is damaged, with an object in place of the path array.
    exec(R"(UPDATE local_skill_scan_state SET value = CASE key WHEN 'first_seen' THEN '{"/a":3}' ELSE '{"x":1}' END)");
    EXPECT_EQ(load(), (records::SkillScanState{{{"/a", 3}}, {}}));
}

TEST_F(ScanStateTest, AFailedStoreChangesNeitherRow) {
    // Both rows must exist already, since the trigger below fires on updates only.
    ASSERT_TRUE(store_skill_scan_state(db(), {{"/old", 1}}, {"/old"}));
    exec(
        "CREATE TEMP TRIGGER refuse_paths BEFORE UPDATE ON local_skill_scan_state WHEN NEW.key = 'last_scan_paths' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto failed = store_skill_scan_state(db(), {{"/new", 2}}, {"/new"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "refused");
    // If the two writes were not undone together, first_seen would now hold "/new" next to the old
    // paths.
    EXPECT_EQ(load(), (records::SkillScanState{{{"/old", 1}}, {"/old"}}));
}

}  // namespace
}  // namespace orvane_lib::db
