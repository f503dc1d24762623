// Opening the application's database: settings, backup and migrations in order, with the log
// lines of each, and the failures that stop the start.
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "backend/db/open_database.hpp"
#include "tests/db/db_test_support.hpp"

namespace dbtest {
namespace {

using orvane_lib::db::open_database;

// The initializer registers the environment before main starts the tests, so no main function is
// needed here. GoogleTest takes ownership of the object, and the variable exists just to have
// something to initialize.
[[maybe_unused]] auto* const kQuietLogs = ::testing::AddGlobalTestEnvironment(new QuietLogs);

// The members are initialized in this order, and each one uses the one before it.
class OpenDatabaseTest : public ::testing::Test {
protected:
    testsupport::TempHome temp;
    fs::path app = fresh_folder(temp.root());
    fs::path path = app / "orvane.db";
};

TEST_F(OpenDatabaseTest, FreshFileIsCreatedMigratedAndConfigured) {
    // Created before the open so that it catches the lines logged during it.
    LogCapture logs;
    auto db = open_database(path);
    ASSERT_TRUE(db) << db.error().to_string();

    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(app / "db-backups")) << "nothing to back up in a new database";
    // This setting belongs to the connection and not to the file, so reading it on the returned
    // connection shows that the open itself turned it on.
    EXPECT_EQ(integer(*db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(text(*db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(integer(*db, "SELECT count(*) FROM _migrations"), 45);
    EXPECT_EQ(text(*db, "SELECT name FROM _migrations WHERE id = 1"), "001_initial_schema");

    // One line for each of the 45 migrations and the closing line. ASSERT, because back() below
    // needs at least one line. A new migration raises the counts here and in the backup test.
    ASSERT_EQ(logs.lines().size(), 46u);
    EXPECT_EQ(logs.messages_starting_with("Applied migration: ").size(), 45u);
    const auto& last = logs.lines().back();
    EXPECT_EQ(last.target, "orvane_lib::db");
    EXPECT_EQ(last.level, spdlog::level::info);
    EXPECT_EQ(last.message, "Database initialized at " + path.string());
}

// The log outlives the connection (no copy into the database at close), and the next open reads
// what it holds; commits without a sync are still written to it, and the level comes back after
// them (an open transaction keeps its level).
TEST_F(OpenDatabaseTest, TheLogStaysBetweenOpensAndCommitsWithoutSyncReachIt) {
    {
        auto db = open_database(path);
        ASSERT_TRUE(db) << db.error().to_string();
        // 2 is FULL and 1 is NORMAL. In WAL mode NORMAL leaves out the sync of the log at each
        // commit, while the commit is still written to the log.
        EXPECT_EQ(integer(*db, "PRAGMA synchronous"), 2);
        {
            orvane_lib::db::CommitsWithoutSync unsynced(*db);
            EXPECT_EQ(integer(*db, "PRAGMA synchronous"), 1);
            ASSERT_TRUE(db->execute_batch("CREATE TABLE t(v); INSERT INTO t VALUES ('kept');"));
        }
        EXPECT_EQ(integer(*db, "PRAGMA synchronous"), 2);
        // SQLite does not change the level inside a transaction, so a guard that begins and ends
        // within one has to leave it at 2.
        ASSERT_TRUE(db->execute_batch("BEGIN"));
        { orvane_lib::db::CommitsWithoutSync inside(*db); }
        EXPECT_EQ(integer(*db, "PRAGMA synchronous"), 2);
        ASSERT_TRUE(db->execute_batch("COMMIT"));
    }
    // SQLite normally copies the log into the database and deletes it when the last connection
    // closes. A log file that is still there and not empty shows that this did not happen.
    ASSERT_TRUE(fs::exists(app / "orvane.db-wal"));
    EXPECT_GT(fs::file_size(app / "orvane.db-wal"), 0u);
    auto again = open_database(path);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(text(*again, "SELECT v FROM t"), "kept");
}

TEST_F(OpenDatabaseTest, CurrentDatabaseIsBackedUpOnceAndNotMigratedAgain) {
    // The first open creates the file and makes no backup, so the second is the first that has
    // something to copy, and the third finds that copy.
    ASSERT_TRUE(open_database(path));

    {
        LogCapture logs;
        auto db = open_database(path);
        ASSERT_TRUE(db) << db.error().to_string();
        const auto created = logs.messages_starting_with("pre-migration backup created: ");
        ASSERT_EQ(created.size(), 1u);
        // The log line is the prefix followed by the path, so cutting the prefix off gives the
        // file to inspect.
        const fs::path backup = created[0].substr(std::string_view("pre-migration backup created: ").size());
        EXPECT_EQ(backup.parent_path(), app / "db-backups");
        EXPECT_TRUE(fs::is_regular_file(backup));
        EXPECT_TRUE(logs.messages_starting_with("Applied migration").empty());
        EXPECT_EQ(logs.lines().back().message, "Database initialized at " + path.string());

        // The copy is a complete database of the current schema.
        Connection copy = open_file(backup);
        EXPECT_EQ(integer(copy, "SELECT count(*) FROM _migrations"), 45);
    }
    {
        LogCapture logs;
        ASSERT_TRUE(open_database(path));
        EXPECT_TRUE(logs.messages_starting_with("pre-migration").empty()) << "a recent backup exists";
    }
}

TEST_F(OpenDatabaseTest, FailedBackupIsOnlyAWarning) {
    ASSERT_TRUE(open_database(path));
    // A plain file takes the name of the backup folder, so the folder cannot be created. The name
    // is still free because the first open made no backup.
    std::ofstream(app / "db-backups") << "not a folder";

    LogCapture logs;
    auto db = open_database(path);
    ASSERT_TRUE(db) << db.error().to_string();
    std::vector<std::string> warnings;
    for (const auto& line : logs.lines())
        if (line.level == spdlog::level::warn) warnings.push_back(line.target + " " + line.message);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("orvane_lib::db pre-migration database backup skipped: 创建备份目录失败: "))
        << warnings[0];
}

TEST_F(OpenDatabaseTest, FailuresAreSqliteErrors) {
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path& folder)> prepare;
        std::string expected;
        bool file_created;
    };
    // file_created is true for the text file because prepare writes it and the failed open must
    // leave it in place. The length 4 keeps the NUL in the string, which would otherwise end at
    // it. The system reads that path as ending at "orvane", so the check that nothing exists also
    // covers a file created under the shortened name.
    const Case cases[] = {
        {"text file in place of the database",
         [](const fs::path& folder) {
             std::ofstream(folder / "orvane.db") << "just some text that SQLite must not take for a database\n";
             return folder / "orvane.db";
         },
         "sqlite error: file is not a database", true},
        {"folder that does not exist", [](const fs::path& folder) { return folder / "missing" / "orvane.db"; },
         "sqlite error: unable to open database file", false},
        {"path that is not Unicode", [](const fs::path& folder) { return folder / "orvane-\xff.db"; },
         "sqlite error: Invalid path: ", false},
        {"path with a NUL",
         [](const fs::path& folder) { return fs::path((folder / "orvane").native() + std::string("\0.db", 4)); },
         "sqlite error: Invalid path: ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so the text file of the first cannot influence the others.
        const fs::path folder = fresh_folder(temp.root());
        const fs::path target = c.prepare(folder);
        LogCapture logs;
        auto db = open_database(target);
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error().kind, orvane_lib::db::DatabaseError::Kind::Sqlite);
        EXPECT_TRUE(db.error().to_string().starts_with(c.expected)) << db.error().to_string();
        EXPECT_EQ(fs::exists(target), c.file_created);
        EXPECT_TRUE(logs.messages_starting_with("Database initialized").empty());
    }
}

// A migration that is already applied is still compared with its recorded checksum, and a
// difference fails the open with an error that names the migration. The inner block closes the
// first connection before the second open.
TEST_F(OpenDatabaseTest, ChangedMigrationStopsTheOpen) {
    {
        auto db = open_database(path);
        ASSERT_TRUE(db);
        exec(*db, "UPDATE _migrations SET checksum = 'edited' WHERE name = '031_library_skill_tags'");
    }
    auto db = open_database(path);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().to_string(),
              "sqlite error: migration 031_library_skill_tags checksum mismatch: 迁移文件内容与已应用版本不一致");
}

}  // namespace
}  // namespace dbtest
