// The pre-migration backup: when a copy is written, where, how old copies are pruned, and the
// error texts of each failing step.
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "backend/db/backup.hpp"
#include "tests/db/db_test_support.hpp"

namespace dbtest {
namespace {

using orvane_lib::db::backup_before_migration;
using orvane_lib::db::BackupOutcome;
using std::chrono::seconds;
using std::chrono::system_clock;

// Runs backup_before_migration on real database files in a temporary folder and checks the
// returned path, the folder's contents and the error texts. The time is passed in, so a test makes
// a backup of any age just by choosing the seconds in a file name. Each test first sets path and
// db, through database_in or by hand, and backup() then uses both. An outcome has three forms: an
// error, success without a path when nothing was written, and success with the path of the new
// copy.
constexpr std::uint64_t kNow = 1'700'000'000;
// system_clock counts from 1970, so this is the same moment as kNow, and a copy made at kClock
// carries kNow in its name.
const system_clock::time_point kClock{seconds(kNow)};

// Another suffix makes a near miss: backup_name(kNow, ".db.tmp") has a valid time but is no
// finished backup.
std::string backup_name(std::uint64_t secs, std::string_view suffix = ".db") {
    return "orvane-pre-migration-" + std::to_string(secs) + std::string(suffix);
}

// One byte is enough, because existing backups are judged by name and not by content. The stream
// closes at the end of the statement, so the file is complete on return.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// With the error code, a folder that cannot be read gives an empty set instead of an exception.
// The set also makes comparisons independent of directory order.
std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
    return names;
}

class BackupTest : public ::testing::Test {
protected:
    // A database that holds user data, in its own folder under the temporary root.
    Connection& database_in(const fs::path& folder) {
        fs::create_directories(folder);
        path = folder / "orvane.db";
        db = open_file(path);
        exec(db, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('kept'), ('also kept');");
        // Only the expected location, used for checks and for planting files; the folder is not
        // created here, so tests that plant files create it first.
        backups = folder / "db-backups";
        return db;
    }
    BackupOutcome backup(system_clock::time_point now = kClock) { return backup_before_migration(db, path, now); }

    // Members are destroyed in reverse order, so db closes its file before temp goes away.
    testsupport::TempHome temp;
    fs::path path;
    fs::path backups;
    // A placeholder until a test assigns a database file.
    Connection db = std::move(*Connection::open_in_memory());
};

TEST_F(BackupTest, EmptyDatabaseNeedsNoBackup) {
    fs::create_directories(temp.root() / "app");
    path = temp.root() / "app" / "orvane.db";
    db = open_file(path);
    auto outcome = backup();
    ASSERT_TRUE(outcome) << outcome.error();
    // Success holding no path: an empty schema is a reason to skip, not an error.
    EXPECT_FALSE(*outcome);
    EXPECT_FALSE(fs::exists(temp.root() / "app" / "db-backups"));
}

TEST_F(BackupTest, FirstBackupIsACompleteCopyInANewFolder) {
    database_in(temp.root() / "app");
    auto outcome = backup();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_TRUE(*outcome);
    EXPECT_EQ(**outcome, backups / backup_name(kNow));
    EXPECT_EQ(listing(backups), std::set<std::string>{backup_name(kNow)});

    Connection copy = open_file(**outcome);
    EXPECT_EQ(rows(copy, "SELECT body FROM notes ORDER BY body"), (std::vector<std::string>{"also kept", "kept"}));
}

TEST_F(BackupTest, DatabaseWithOnlyTheMigrationTableIsBackedUp) {
    // A first start that failed inside its first migration left these two tables.
    fs::create_directories(temp.root() / "app");
    path = temp.root() / "app" / "orvane.db";
    db = open_file(path);
    exec(db, migrations::kCreateMigrationsTable);
    exec(db, "INSERT INTO _migrations (name) VALUES ('x')");  // creates sqlite_sequence too
    auto outcome = backup();
    ASSERT_TRUE(outcome) << outcome.error();
    // Bookkeeping tables count as content, so only a database with no tables at all goes without a
    // backup.
    EXPECT_TRUE(*outcome);
}

TEST_F(BackupTest, NewestDatedBackupDecidesWhetherAnotherIsWritten) {
    struct Case {
        const char* what;
        std::vector<std::string> present;
        bool written;
    };
    // The limit is 72000 seconds, or 20 hours: an age of 71999 still blocks a new copy, 72000 no
    // longer does. Names with a future time, no number or another ending do not count, so they
    // block nothing.
    const Case cases[] = {
        {"71999 seconds old", {backup_name(kNow - 71999)}, false},
        {"72000 seconds old", {backup_name(kNow - 72000)}, true},
        {"written this very second", {backup_name(kNow)}, false},
        {"only a name that is not a number", {"orvane-pre-migration-abc.db"}, true},
        {"only a time in the future", {backup_name(kNow + 10)}, true},
        {"recent one among old ones", {backup_name(kNow - 500000), backup_name(kNow - 100)}, false},
        {"a recent temporary file", {backup_name(kNow - 100, ".db.tmp")}, true},
        {"a recent file of another name", {"orvane-pre-migration-" + std::to_string(kNow - 100) + ".bak"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps the files of one case from deciding the next.
        const fs::path folder = fresh_folder(temp.root());
        database_in(folder / "app");
        fs::create_directories(backups);
        for (const auto& name : c.present) touch(backups / name);

        auto outcome = backup();
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(outcome->has_value(), c.written);
        // The file named kNow can exist for two reasons: this call wrote it, or the case planted
        // it. In "written this very second" nothing is written, yet the file is there.
        EXPECT_EQ(fs::exists(backups / backup_name(kNow)), c.written || c.present.front() == backup_name(kNow));
    }
}

TEST_F(BackupTest, PruningKeepsTheThreeNewestDatedBackups) {
    database_in(temp.root() / "app");
    fs::create_directories(backups);
    // The youngest is 100000 seconds old, past the 72000 limit, so a copy is written and pruning
    // runs. The new copy counts among the three kept, which leaves room for the ages 100000 and
    // 200000; the other three go.
    for (std::uint64_t age : {100000ull, 200000ull, 300000ull, 400000ull, 500000ull})
        touch(backups / backup_name(kNow - age));
    touch(backups / "orvane-pre-migration-abc.db");
    touch(backups / backup_name(kNow + 1000));  // a clock that once ran ahead
    // Missing from the expected listing below: a leftover temporary file is removed along with the
    // old backups.
    touch(backups / backup_name(kNow - 900000, ".db.tmp"));
    touch(backups / "unrelated.txt");

    auto outcome = backup();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_TRUE(*outcome);
    // Names that are no dated backup are never deleted; neither is the copy just written.
    EXPECT_EQ(listing(backups), (std::set<std::string>{
                                    backup_name(kNow),
                                    backup_name(kNow - 100000),
                                    backup_name(kNow - 200000),
                                    "orvane-pre-migration-abc.db",
                                    backup_name(kNow + 1000),
                                    "unrelated.txt",
                                }));
}

TEST_F(BackupTest, PruningOrdersByTimeNotByName) {
    // 999999999 sorts after 1699900000 as text but is the older time.
    database_in(temp.root() / "app");
    fs::create_directories(backups);
    // Sorted as text, 999999999 would rank first and push out kNow - 200000. Compared as numbers
    // it is the oldest and is deleted together with kNow - 300000.
    for (std::uint64_t secs : {std::uint64_t{999999999}, kNow - 100000, kNow - 200000, kNow - 300000})
        touch(backups / backup_name(secs));

    auto outcome = backup();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(listing(backups),
              (std::set<std::string>{backup_name(kNow), backup_name(kNow - 100000), backup_name(kNow - 200000)}));
}

TEST_F(BackupTest, LeftoverTemporaryFileIsRemovedOnlyWhenABackupIsWritten) {
    database_in(temp.root() / "app");
    fs::create_directories(backups);
    const auto leftover = backup_name(kNow - 80000, ".db.tmp");
    touch(backups / leftover);
    // Only 100 seconds old, so the first call writes nothing and must leave the temporary file
    // alone.
    touch(backups / backup_name(kNow - 100));

    ASSERT_TRUE(backup());
    EXPECT_TRUE(fs::exists(backups / leftover)) << "no backup written, nothing tidied";

    // By now the dated backup is 72100 seconds old, past the limit, so this call writes a copy and
    // tidies up.
    auto later = backup(kClock + seconds(72000));
    ASSERT_TRUE(later && *later);
    EXPECT_FALSE(fs::exists(backups / leftover));
}

// Starts at the same moment back up in the same second: the copy another one is still writing
// must neither stop this one nor be taken for its own.
TEST_F(BackupTest, AnotherStartsCopyOfTheSameSecondIsNotInTheWay) {
    database_in(temp.root() / "app");
    fs::create_directories(backups);
    std::ofstream(backups / backup_name(kNow, ".db.tmp")) << "the first pages of another start's copy";

    auto outcome = backup();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_TRUE(*outcome);
    EXPECT_EQ(**outcome, backups / backup_name(kNow));
    Connection copy = open_file(**outcome);
    // The planted text is no database, so an intact result with both rows proves the copy was made
    // from db and not taken from the other file.
    EXPECT_EQ(text(copy, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(integer(copy, "SELECT count(*) FROM notes"), 2);
}

TEST_F(BackupTest, QuoteInThePathIsEscapedForTheCopy) {
    // An apostrophe ends an SQL string literal unless it is doubled, so the path cannot go into a
    // statement as it is.
    database_in(temp.root() / "it's here");
    auto outcome = backup();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_TRUE(*outcome);
    EXPECT_EQ(**outcome, temp.root() / "it's here" / "db-backups" / backup_name(kNow));
    Connection copy = open_file(**outcome);
    EXPECT_EQ(integer(copy, "SELECT count(*) FROM notes"), 2);
}

TEST_F(BackupTest, EachFailingStepHasItsText) {
    {
        SCOPED_TRACE("plain file where the folder belongs");
        const fs::path folder = fresh_folder(temp.root());
        database_in(folder / "app");
        touch(backups);
        auto outcome = backup();
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().starts_with("创建备份目录失败: ")) << outcome.error();
        // The file in the way must survive the failure; it is not replaced by a folder.
        EXPECT_TRUE(fs::is_regular_file(backups));
    }
    {
        SCOPED_TRACE("the copy cannot be written");
        const fs::path folder = fresh_folder(temp.root());
        database_in(folder / "app");
        exec(db, "BEGIN");  // the engine refuses to copy a database in the middle of a transaction
        auto outcome = backup();
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().starts_with("数据库快照失败: ")) << outcome.error();
        // A finished name left by a failed copy would pass for a recent backup and keep the next
        // start from making a real one.
        EXPECT_FALSE(fs::exists(backups / backup_name(kNow)));
    }
    {
        SCOPED_TRACE("clock before 1970");
        const fs::path folder = fresh_folder(temp.root());
        database_in(folder / "app");
        auto outcome = backup(system_clock::time_point{} - seconds(5));
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().starts_with("系统时间异常: ")) << outcome.error();
        // The clock is checked before the folder is created, so this failure leaves nothing
        // behind.
        EXPECT_FALSE(fs::exists(backups));
    }
    {
        SCOPED_TRACE("no folder in the path");
        const fs::path folder = fresh_folder(temp.root());
        database_in(folder / "app");
        // The root directory is its own parent in std::filesystem, so an empty parent_path() would
        // not reveal this case. The database passed in has content, which gets the call past the
        // empty-schema skip.
        auto outcome = backup_before_migration(db, "/", kClock);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), "数据库路径没有父目录");
    }
    {
        SCOPED_TRACE("not a database");
        const fs::path folder = fresh_folder(temp.root());
        fs::create_directories(folder / "app");
        path = folder / "app" / "orvane.db";
        std::ofstream(path) << "this is a text file, long enough to be read as a broken database header\n";
        // SQLite reads the header only when first needed, so opening succeeds and the damage shows
        // when the schema is read.
        db = open_file(path);
        auto outcome = backup();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), "读取数据库 schema 失败: file is not a database");
    }
}

}  // namespace
}  // namespace dbtest
