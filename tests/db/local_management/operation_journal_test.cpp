// The operation journal: opening with an unknown skill, the generic close for values and errors,
// the texts when the closing write fails, the back-fill, history kept after the skill is gone.
#include <gtest/gtest.h>

#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/local_management/operation_journal.hpp"
#include "tests/db/local_management/db_fixture.hpp"

namespace orvane_lib::db {
namespace {

using testing::DbTest;

// Follows rows of library_operations from opening to closing. begin_library_operation adds a row,
// finish_library_operation or update_library_operation settles it, and the tests compare the
// returned result with the columns read back through raw SQL. SetUp stores the skill s1 so that a
// row can refer to a skill that exists. One case blocks updates with a trigger to see what a
// caller gets when the closing write itself fails.
class OperationJournalTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(insert_library_skill(db(), skill("s1", "pdf", "pdf")));
    }
    // ASSERT macros need a function returning void, so a failed open is reported with EXPECT and
    // an empty id is handed back to the caller.
    std::string begin(NewLibraryOperation op) {
        auto id = begin_library_operation(db(), op);
        EXPECT_TRUE(id) << id.error().message;
        return id ? *id : std::string();
    }
    // Both arguments are pasted into the SQL text, so they must not contain quotes. The tests read
    // std::nullopt as a NULL column.
    std::optional<std::string> column(std::string_view id, std::string_view name) {
        return text("SELECT " + std::string(name) + " FROM library_operations WHERE id = '" + std::string(id) + "'");
    }
    void refuse_journal_updates() {
        // The trigger belongs to this connection and fires for each row about to be updated.
        // Inserts still work, while an update of an existing row fails with the message "disk
        // full".
        exec(
            "CREATE TEMP TRIGGER refuse_update BEFORE UPDATE ON library_operations "
            "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
};

TEST_F(OperationJournalTest, OpensAPendingStartedRowWithTheGivenColumns) {
    const auto id = begin({.operation_type = LibraryOperationKind::LibraryModeSwitch,
                           .library_skill_id = "s1",
                           .source_path = "dep-1",
                           .target_path = "copy"});
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(column(id, "operation_type"), "library_mode_switch");
    EXPECT_EQ(column(id, "phase"), "started");
    EXPECT_EQ(column(id, "status"), "pending");
    EXPECT_EQ(column(id, "library_skill_id"), "s1");
    EXPECT_EQ(column(id, "source_path"), "dep-1");
    EXPECT_EQ(column(id, "target_path"), "copy");
    // Fields left out of the initialiser are stored as NULL, not as empty strings.
    EXPECT_EQ(column(id, "source_hash"), std::nullopt);
    EXPECT_EQ(column(id, "snapshot_path"), std::nullopt);
    EXPECT_NE(begin({.operation_type = LibraryOperationKind::LibraryDeploy}), id);
}

TEST_F(OperationJournalTest, AnUnknownSkillIsJournalledWithoutOneAndTheRunEndsFailed) {
    const auto id = begin({.operation_type = LibraryOperationKind::LibraryRemove, .library_skill_id = "no-such-skill"});
    // An id without a library row does not stop the journal: the operation gets its row with a
    // NULL skill and can still be closed.
    EXPECT_EQ(column(id, "library_skill_id"), std::nullopt);
    // The phase argument counts only for a success. Here kPhaseDatabaseCommitted is passed along
    // with an error, and the row ends in phase "failed". The int has to be spelled out because
    // std::unexpected carries no value type to deduce.
    auto closed = finish_library_operation<int>(db(), id, std::unexpected(std::string("库记录不存在")),
                                                kPhaseDatabaseCommitted);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), "库记录不存在");
    EXPECT_EQ(column(id, "phase"), "failed");
    EXPECT_EQ(column(id, "status"), "failed");
    EXPECT_EQ(column(id, "last_error"), "库记录不存在");
    EXPECT_EQ(column(id, "resolution_json"), std::nullopt);
}

TEST_F(OperationJournalTest, ASuccessfulRunPassesItsValueAndClosesCompleted) {
    const auto id = begin({.operation_type = LibraryOperationKind::LibraryDeploy, .library_skill_id = "s1"});
    // With std::string as the value type, a plain string is the success value; an error has to be
    // wrapped in std::unexpected.
    auto closed = finish_library_operation<std::string>(db(), id, std::string("value"), kPhaseCompleted);
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, "value");
    EXPECT_EQ(column(id, "phase"), "completed");
    EXPECT_EQ(column(id, "status"), "completed");
    EXPECT_EQ(column(id, "last_error"), std::nullopt);
}

TEST_F(OperationJournalTest, AFailedCloseReplacesTheOutcomeWithItsOwnText) {
    const auto ok_id = begin({.operation_type = LibraryOperationKind::LibraryUninstall});
    const auto failed_id = begin({.operation_type = LibraryOperationKind::LibraryUninstall});
    refuse_journal_updates();
    // The value 1 is lost: when the row cannot be closed, even a successful operation comes back
    // as an error, whose text says that the work itself was done.
    auto after_success = finish_library_operation<int>(db(), ok_id, 1, kPhaseDatabaseCommitted);
    ASSERT_FALSE(after_success);
    EXPECT_EQ(after_success.error(), "操作已完成，但无法写入操作记录: disk full");
    auto after_failure = finish_library_operation<int>(db(), failed_id, std::unexpected(std::string("目标被占用")),
                                                       kPhaseDatabaseCommitted);
    ASSERT_FALSE(after_failure);
    // The operation's own error stays in front and the journal's error is appended, so neither
    // cause hides the other.
    EXPECT_EQ(after_failure.error(), "目标被占用; 且失败操作记录写入失败: disk full");
    // The refused updates leave both rows as they were opened, still pending and started.
    EXPECT_EQ(column(ok_id, "status"), "pending");
    EXPECT_EQ(column(failed_id, "phase"), "started");
}

TEST_F(OperationJournalTest, BackFillAndResolutionAndHistoryAfterTheSkillIsGone) {
    const auto ingest = begin({.operation_type = LibraryOperationKind::LibraryIngest, .source_path = "/src/pdf"});
    ASSERT_TRUE(finish_library_operation<int>(db(), ingest, 0, kPhaseCompleted));
    // The ingest was opened without a skill, and the link can be added even after the row is
    // closed.
    ASSERT_TRUE(set_library_operation_skill(db(), ingest, "s1"));
    EXPECT_EQ(column(ingest, "library_skill_id"), "s1");

    const auto resolution = begin(
        {.operation_type = LibraryOperationKind::LibraryLinkReplacedResolution, .library_skill_id = "s1"});
    ASSERT_TRUE(update_library_operation(db(), resolution, kPhaseDatabaseCommitted, LibraryOperationStatus::Completed,
                                         std::nullopt, std::string(R"({"action":"keep_target"})")));
    EXPECT_EQ(column(resolution, "resolution_json"), R"({"action":"keep_target"})");
    // An id that matches no row still counts as success, so the result does not tell a caller
    // whether anything was updated.
    EXPECT_TRUE(update_library_operation(db(), "ghost", kPhaseFailed, LibraryOperationStatus::Failed, std::string("x"),
                                         std::nullopt));

    ASSERT_TRUE(delete_library_skill(db(), "s1"));
    // Both rows named s1, the ingest through the back-fill, and both survive the delete with a
    // NULL link. A row created for "ghost" would have made the count 3.
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_operations WHERE library_skill_id IS NULL"), 2);
}

}  // namespace
}  // namespace orvane_lib::db
