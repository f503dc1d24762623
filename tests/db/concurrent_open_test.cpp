// Several starts opening one database at the same moment: each must end with the whole schema,
// none with an error, whatever state the file was in.
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backend/db/open_database.hpp"
#include "tests/db/db_test_support.hpp"

namespace dbtest {
namespace {

using orvane_lib::db::open_database;

constexpr std::size_t kStarters = 8;
constexpr int kRounds = 3;

// What each starter saw: empty when its open succeeded, else the error text.
std::vector<std::string> open_all_at_once(const fs::path& path) {
    std::vector<std::string> outcomes(kStarters);
    std::latch ready(kStarters);
    {
        std::vector<std::jthread> starters;
        for (std::size_t i = 0; i < kStarters; ++i) {
            starters.emplace_back([&, i] {
                ready.arrive_and_wait();
                auto db = open_database(path);
                outcomes[i] = db ? std::string() : db.error().to_string();
            });
        }
    }
    return outcomes;
}

// The tables, indexes and their definitions the scripts made (the bookkeeping table is compared by
// its rows).
std::vector<std::string> schema_of(Connection& c) {
    return rows(c,
                "SELECT type, name, tbl_name, sql FROM sqlite_master "
                "WHERE name NOT IN ('sqlite_sequence', '_migrations') ORDER BY name");
}

TEST(ConcurrentOpen, EveryStarterEndsWithTheSameCompleteSchema) {
    testsupport::TempHome temp;
    Connection reference = open_file(fresh_folder(temp.root()) / "alone.db");
    expect_ok(migrations::run_migrations(reference), "reference");
    const auto expected_schema = schema_of(reference);
    std::vector<std::string> expected_rows;
    for (const auto& m : migrations::migration_list()) expected_rows.emplace_back(m.name);

    struct Start {
        const char* what;
        void (*prepare)(const fs::path& path);
    };
    const Start starts[] = {
        {"no file yet", [](const fs::path&) {}},
        {"a file stopped after 020",
         [](const fs::path& path) {
             Connection c = open_file(path);
             exec(c, "PRAGMA journal_mode=WAL;");
             migrate_through(c, "020_domain_state_constraints");
         }},
        // The bookkeeping table of the first builds, without the checksum column every starter
        // wants to add.
        {"an old table without checksums",
         [](const fs::path& path) {
             Connection c = open_file(path);
             exec(c, "PRAGMA journal_mode=WAL;");
             migrate_through(c, "004_local_audit_events");
             exec(c, R"(
                 CREATE TABLE _migrations_old (
                     id INTEGER PRIMARY KEY AUTOINCREMENT,
                     name TEXT NOT NULL UNIQUE,
                     applied_at TEXT NOT NULL DEFAULT (datetime('now')));
                 INSERT INTO _migrations_old (id, name, applied_at) SELECT id, name, applied_at FROM _migrations;
                 DROP TABLE _migrations;
                 ALTER TABLE _migrations_old RENAME TO _migrations;)");
         }},
    };
    for (const auto& start : starts) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(start.what) + ", round " + std::to_string(round));
            const fs::path path = fresh_folder(temp.root()) / "orvane.db";
            start.prepare(path);

            const auto outcomes = open_all_at_once(path);
            for (std::size_t i = 0; i < kStarters; ++i) EXPECT_EQ(outcomes[i], "") << "starter " << i;

            Connection after = open_file(path);
            EXPECT_EQ(rows(after, "SELECT name FROM _migrations ORDER BY id"), expected_rows);
            EXPECT_EQ(schema_of(after), expected_schema);
        }
    }
}

}  // namespace
}  // namespace dbtest
