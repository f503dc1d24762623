// Many single-row writes under one commit: a failing write is undone alone, the rest commit
// together, and a caller's own transaction is neither committed nor ended by the batch.
#include "backend/db/row_write_batch.hpp"

#include "tests/db/local_management/db_fixture.hpp"

namespace orvane_lib::db::testing {
namespace {

class RowWriteBatchTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        exec(
            "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL);"
            "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');"
            "CREATE TRIGGER refuse_2 BEFORE UPDATE ON t WHEN OLD.id = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    DbResult<void> set(std::int64_t id, std::string_view v) {
        auto r = db().execute("UPDATE t SET v = ?2 WHERE id = ?1", id, v);
        if (!r) return std::unexpected(r.error());
        return {};
    }
};

TEST_F(RowWriteBatchTest, AFailingWriteIsUndoneAloneAndTheRestCommitsOnce) {
    {
        RowWriteBatch batch(db());
        EXPECT_TRUE(batch.grouped());
        EXPECT_TRUE(batch.write([&] { return set(1, "x"); }));
        // One write of two statements whose second is refused: its first is undone with it.
        auto failed = batch.write([&] {
            auto first = set(3, "q");
            return first ? set(2, "y") : first;
        });
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().to_string(), "sqlite error: refused");
        EXPECT_EQ(sqlite3_get_autocommit(db().raw()), 0);
    }
    EXPECT_NE(sqlite3_get_autocommit(db().raw()), 0);
    EXPECT_EQ(text("SELECT group_concat(v, '') FROM (SELECT v FROM t ORDER BY id)"), "xbc");
}

TEST_F(RowWriteBatchTest, InsideACallersTransactionWritesRunThereUncommitted) {
    exec("BEGIN");
    {
        RowWriteBatch batch(db());
        EXPECT_FALSE(batch.grouped());
        EXPECT_TRUE(batch.write([&] { return set(1, "x"); }));
        EXPECT_TRUE(batch.commit());
    }
    EXPECT_EQ(sqlite3_get_autocommit(db().raw()), 0) << "the caller's transaction was ended";
    exec("ROLLBACK");
    EXPECT_EQ(text("SELECT v FROM t WHERE id = 1"), "a");
}

}  // namespace
}  // namespace orvane_lib::db::testing
