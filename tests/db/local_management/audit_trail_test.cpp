// The audit trail: sorted compact details, NULL resource, refused result words.
#include <gtest/gtest.h>

#include "backend/db/local_management/audit_trail.hpp"
#include "tests/db/local_management/db_fixture.hpp"

namespace orvane_lib::db {
namespace {

using testing::DbTest;

// Events are written through record_audit_event and checked column by column with raw SQL, so the
// tests pin the stored words and JSON text. The fixture adds no seed rows, so an event may name a
// library skill id that has no row. Each test starts with an empty event table, which lets the
// queries do without a filter on the event.
class AuditTrailTest : public DbTest {};

TEST_F(AuditTrailTest, DetailsAreStoredCompactWithSortedKeys) {
    records::json::Value details = records::json::Value::object();
    // The keys are set in the order slug, ingestedPaths, frozenPaths, while the stored text has
    // them alphabetically, keeps the empty array and leaves the Chinese characters unescaped.
    details["slug"] = "技能";
    details["ingestedPaths"] = records::json::Value::array({"/a"});
    details["frozenPaths"] = records::json::Value::array();
    ASSERT_TRUE(record_audit_event(db(), AuditOperation::LibraryIngest, kAuditResourceLibrarySkill, std::string("s1"),
                                   kAuditResultSuccess, std::nullopt, details));
    EXPECT_EQ(text("SELECT metadata_json FROM local_audit_events"),
              R"({"frozenPaths":[],"ingestedPaths":["/a"],"slug":"技能"})");
    EXPECT_EQ(text("SELECT operation FROM local_audit_events"), "library_ingest");
    EXPECT_EQ(text("SELECT resource_type FROM local_audit_events"), "library_skill");
    EXPECT_EQ(text("SELECT resource_id FROM local_audit_events"), "s1");
    EXPECT_EQ(text("SELECT result FROM local_audit_events"), "success");
    EXPECT_EQ(text("SELECT error_code FROM local_audit_events"), std::nullopt);
}

TEST_F(AuditTrailTest, EventsOfTheSameSecondKeepDistinctIdsAndMayHaveNoResource) {
    const auto details = records::json::Value::object();
    // Both events have identical content, so their ids cannot be derived from it alone.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(record_audit_event(db(), AuditOperation::LibrarySpaceMigration, kAuditResourceLibrarySkill,
                                       std::nullopt, kAuditResultSuccess, std::nullopt, details));
    EXPECT_EQ(count("SELECT COUNT(DISTINCT id) FROM local_audit_events WHERE resource_id IS NULL AND "
                    "operation = 'library_space_migration' AND metadata_json = '{}'"),
              2);
}

TEST_F(AuditTrailTest, ARefusedResultWordLeavesNoRow) {
    // The table's CHECK catches the word, and the failure comes back as an error value.
    auto refused = record_audit_event(db(), AuditOperation::LibraryForkEntity, kAuditResourceLibrarySkill,
                                      std::string("s1"), "partial", std::nullopt, records::json::Value::object());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("CHECK constraint failed")) << refused.error().message;
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_audit_events"), 0);
}

}  // namespace
}  // namespace orvane_lib::db
