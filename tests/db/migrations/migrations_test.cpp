// The migration runner: the list, checksums, what counts as applied, refusals, rollback of a
// failing script and the foreign-key setting around the run.
#include <cctype>
#include <functional>

#include <gtest/gtest.h>

#include "tests/db/db_test_support.hpp"

namespace dbtest {
namespace {

using migrations::apply_migration;
using migrations::crlf_checksum;
using migrations::migration_list;
using migrations::run_migrations;
using migrations::script_checksum;

// The full list in the order it must run. Numbers may have gaps (there is no 005 or 008), and the
// position decides the row id on a fresh database: 006 gets id 5 and 047 gets id 45. A new
// migration goes at the end, and the literal totals in the tests below (45, 46 and "45||") have to
// grow with it.
const std::vector<std::string> kExpectedNames = {
    "001_initial_schema",
    "002_local_management",
    "003_local_versions",
    "004_local_audit_events",
    "006_local_skill_pack_applications",
    "007_local_sync_recovery",
    "009_local_claim_owner",
    "010_local_skill_scan_state",
    "011_drop_tool_config_memory",
    "012_drop_skill_pack_set",
    "013_drop_market_tables",
    "014_local_baseline_workspace",
    "015_local_semver_version_no",
    "016_local_clear_orphan_baselines",
    "017_drop_official_market_provenance",
    "018_sync_job_scope",
    "019_disable_automatic_sync_jobs",
    "020_domain_state_constraints",
    "021_local_library",
    "022_local_library_target_model",
    "023_drop_legacy_claims",
    "024_drop_legacy_baselines",
    "025_project_deployment_uniqueness",
    "026_drop_deploy_mode_preference",
    "027_skill_icon_provenance",
    "028_strip_verbatim_path_prefix",
    "029_library_skill_attributions",
    "030_skill_display_metadata",
    "031_library_skill_tags",
    "032_skill_icon_staging",
    "033_library_skill_listing_sync",
    "034_library_rel_path",
    "035_creator_workspace_type",
    "036_system_asset_cache",
    "037_normalize_deployment_paths",
    "038_normalize_project_root",
    "039_library_skill_cover",
    "040_reset_listing_hash",
    "041_library_display_style",
    "042_reset_listing_hash_for_display_style",
    "043_icon_reference_canonical",
    "044_icon_tone",
    "045_deployment_intents",
    "046_account_deployment_intents",
    "047_drop_system_asset_cache",
};

// The complete error text, compared as a whole in two tests, so the migration's name, the prefix
// and the wording are all fixed by them.
constexpr const char* kMismatch010 =
    "sqlite error: migration 010_local_skill_scan_state checksum mismatch: 迁移文件内容与已应用版本不一致";

// Returns a view, not a copy. It therefore depends on script text that outlives the list object
// used to find it.
std::string_view script_of(std::string_view name) { return migration_list()[migration_index(name)].sql; }

// The members build on each other in this order: the folder, the path inside it, then the open
// connection. Tests that need several databases open their own files under the same folder and
// leave db unused.
class MigrationRunnerTest : public ::testing::Test {
protected:
    testsupport::TempHome temp;
    fs::path path = temp.root() / "orvane.db";
    Connection db = open_file(path);
};

TEST(MigrationList, HoldsTheScriptsInOrderAsCompiledIn) {
    std::vector<std::string> names;
    for (const auto& m : migration_list()) names.emplace_back(m.name);
    EXPECT_EQ(names, kExpectedNames);

    // The stored checksums cover these exact bytes: the first script keeps its byte-order mark
    // and none may carry CR LF line ends into the build. The checksum that the build computed
    // (and a start compares) is the one the runner stores.
    EXPECT_TRUE(migration_list()[0].sql.starts_with("\xEF\xBB\xBF"));
    // Both searches are plain text searches over the whole script. Any CR fails, not just one
    // before LF, and an upper-case BEGIN is found in a comment or a trigger body as well as in a
    // transaction statement.
    for (const auto& m : migration_list()) {
        EXPECT_EQ(m.checksum, script_checksum(m.sql)) << m.name;
        EXPECT_EQ(m.sql.find('\r'), std::string_view::npos) << m.name;
        EXPECT_EQ(m.sql.find("BEGIN"), std::string_view::npos) << m.name << " must not manage its own transaction";
        if (m.name != "001_initial_schema") {
            EXPECT_FALSE(m.sql.starts_with("\xEF\xBB\xBF")) << m.name;
        }
    }
}

// Pins both digests of a script. script_checksum hashes the text with LF line ends and
// crlf_checksum the same text with CR LF ends. The two are equal when there is no line end, as for
// "abc", and differ for "a\nb\n".
TEST(MigrationChecksum, IsSha256OfTheLfTextInLowerCaseHex) {
    struct Case {
        std::string_view text;
        std::string_view checksum;
        std::string_view crlf;
    };
    const Case cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"a\nb\n", "911169ddaaf146aff539f58c26c489af3b892dff0fe283c1c264c65ae5aa59a2",
         "58055bdcc73787eb88c78d36f0b4939e9c5dc1c3ad17e25cc85a6833cf1a0cab"},
        // A CR LF checkout of the same script yields the same pair of checksums.
        {"a\r\nb\r\n", "911169ddaaf146aff539f58c26c489af3b892dff0fe283c1c264c65ae5aa59a2",
         "58055bdcc73787eb88c78d36f0b4939e9c5dc1c3ad17e25cc85a6833cf1a0cab"},
        // A lone CR is not a line end and stays part of the text.
        {"a\rb", "af9081672dd5ef3247a30c2db5b0dafcc9bcf981a26aefb3c55d210d43fcc14e",
         "af9081672dd5ef3247a30c2db5b0dafcc9bcf981a26aefb3c55d210d43fcc14e"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const auto& c : cases) {
        // PrintToString writes control characters as escapes, so a failure shows \r and \n instead
        // of breaking the message across lines.
        EXPECT_EQ(script_checksum(c.text), c.checksum) << testing::PrintToString(std::string(c.text));
        EXPECT_EQ(crlf_checksum(c.text), c.crlf) << testing::PrintToString(std::string(c.text));
    }
}

TEST_F(MigrationRunnerTest, FreshDatabaseAppliesEveryMigrationOnceInOrder) {
    LogCapture logs;
    expect_ok(run_migrations(db), "run_migrations");

    std::vector<std::string> expected_rows;
    std::vector<std::string> expected_logs;
    for (std::size_t i = 0; i < kExpectedNames.size(); ++i) {
        const auto& name = kExpectedNames[i];
        // Ids come from an auto-increment column in an empty table, so the i-th script must have
        // id i + 1. A script that was skipped, repeated or run out of order shifts the rows from
        // there on.
        expected_rows.push_back(std::to_string(i + 1) + "|" + name + "|" + script_checksum(script_of(name)));
        expected_logs.push_back("Applied migration: " + name);
    }
    EXPECT_EQ(rows(db, "SELECT id, name, checksum FROM _migrations ORDER BY id"), expected_rows);
    EXPECT_EQ(logs.messages_starting_with("Applied migration: "), expected_logs);
    // This looks at every captured line, not just the "Applied migration" ones, so a warning or a
    // message from another logger during a normal run fails the test.
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.target, "orvane_lib::db::migrations");
        EXPECT_EQ(line.level, spdlog::level::info);
    }

    // A second run finds everything applied: nothing runs, nothing is logged.
    LogCapture again;
    // The second capture holds only what this run logs; the first one already contains the 45
    // messages of the initial run.
    expect_ok(run_migrations(db), "second run");
    EXPECT_EQ(integer(db, "SELECT count(*) FROM _migrations"), 45);
    EXPECT_TRUE(again.lines().empty());
}

// Plants a checksum for an already applied migration and runs the list again. Three forms are
// accepted: the LF digest, the CR LF digest and an empty string. Anything else stops the run.
TEST_F(MigrationRunnerTest, StoredChecksumIsComparedExactly) {
    struct Case {
        const char* what;
        // Receives the text of migration 010 and returns the checksum to store for it, so each
        // case can derive its value from the real script.
        std::function<std::string(std::string_view script)> stored;
        bool accepted;
    };
    const Case cases[] = {
        {"same checksum", [](std::string_view s) { return script_checksum(s); }, true},
        {"written by a CR LF build", [](std::string_view s) { return crlf_checksum(s); }, true},
        {"empty, from before checksums", [](std::string_view) { return std::string(); }, true},
        {"upper-case digits",
         [](std::string_view s) {
             // The same digest in capitals is refused because the comparison is on text, not on
             // the value of the hex digits. The cast to unsigned char is needed because toupper is
             // undefined for negative char values.
             auto c = script_checksum(s);
             for (auto& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             return c;
         },
         false},
        {"another script's checksum",
         [](std::string_view) { return script_checksum(script_of("009_local_claim_owner")); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets its own database, since an accepted one is migrated to the end and could
        // not serve as a half-finished one again.
        const fs::path folder = fresh_folder(temp.root());
        Connection stopped = open_file(folder / "stopped.db");
        // Leaves 18 migrations applied and 27 pending. The altered one, 010, lies among those
        // applied, so a refusal has pending work it must hold back.
        migrate_through(stopped, "020_domain_state_constraints");
        const std::string stored = c.stored(script_of("010_local_skill_scan_state"));
        expect_ok(
            stopped.execute("UPDATE _migrations SET checksum = ?1 WHERE name = '010_local_skill_scan_state'", stored),
            "tamper");

        LogCapture logs;
        auto result = run_migrations(stopped);
        if (c.accepted) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a successful result.
            EXPECT_TRUE(result) << result.error().to_string();
            EXPECT_EQ(integer(stopped, "SELECT count(*) FROM _migrations"), 45);
            // Accepting a checksum never rewrites it.
            EXPECT_EQ(text(stopped, "SELECT checksum FROM _migrations WHERE name = '010_local_skill_scan_state'"),
                      stored);
        } else {
            // The following lines read result.error(), which exists only on failure, so this has
            // to be an ASSERT that leaves the test.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().to_string(), kMismatch010);
            EXPECT_EQ(result.error().code, 19);
            // The list stops at the refused migration: the pending ones are not attempted.
            EXPECT_EQ(integer(stopped, "SELECT count(*) FROM _migrations"), 18);
            // library_skills is created by a migration after 020, so its absence shows that no
            // pending script was run, in addition to the unchanged row count.
            EXPECT_EQ(integer(stopped, "SELECT count(*) FROM sqlite_master WHERE name = 'library_skills'"), 0);
            EXPECT_TRUE(logs.lines().empty());
        }
    }
}

TEST_F(MigrationRunnerTest, ChangedScriptTextIsRefusedButALineEndChangeIsNot) {
    expect_ok(run_migrations(db), "run_migrations");
    const std::string original(script_of("010_local_skill_scan_state"));

    // The added SQL comment would change nothing in the schema, yet it is refused: the checksum
    // covers the text of a script, not its effect. Even the comments of a released migration must
    // stay as they are.
    auto edited = apply_migration(db, "010_local_skill_scan_state", original + "-- reworded comment\n");
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().to_string(), kMismatch010);

    // Puts one CR before each LF. The compiled-in scripts contain no CR, as the list test checks,
    // so no line end can receive a second one.
    std::string crlf;
    for (char c : original) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    auto converted = apply_migration(db, "010_local_skill_scan_state", crlf);
    EXPECT_TRUE(converted) << converted.error().to_string();
}

TEST_F(MigrationRunnerTest, TableWithoutChecksumColumnIsUpgradedAndTrusted) {
    expect_ok(run_migrations(db), "run_migrations");
    // The bookkeeping table as the first builds created it.
    exec(db, R"(
        CREATE TABLE _migrations_old (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            name TEXT NOT NULL UNIQUE,
            applied_at TEXT NOT NULL DEFAULT (datetime('now')));
        INSERT INTO _migrations_old (id, name, applied_at) SELECT id, name, applied_at FROM _migrations;
        DROP TABLE _migrations;
        ALTER TABLE _migrations_old RENAME TO _migrations;)");

    LogCapture logs;
    expect_ok(run_migrations(db), "run over the old table");
    EXPECT_TRUE(logs.lines().empty());
    // max() is the largest text in the column, so an empty result means that no row was given a
    // checksum. The old rows are accepted with the empty value and not filled in afterwards.
    EXPECT_EQ(rows(db, "SELECT count(*), min(checksum), max(checksum) FROM _migrations"),
              std::vector<std::string>{"45||"});
    // SQLite reports a default as the SQL literal it was declared with, so an empty-string default
    // reads as two quote characters.
    EXPECT_EQ(text(db, "SELECT dflt_value FROM pragma_table_info('_migrations') WHERE name = 'checksum'"), "''");
}

TEST_F(MigrationRunnerTest, RowsOfUnknownMigrationsAreIgnored) {
    // The runner has not run yet, so the bookkeeping table is created by hand to hold a row from
    // the start.
    exec(db, migrations::kCreateMigrationsTable);
    exec(db, "INSERT INTO _migrations (name, checksum) VALUES ('099_from_a_newer_build', 'not a checksum')");

    expect_ok(run_migrations(db), "run_migrations");
    // The 45 known migrations plus the foreign row. Its name sorts after all of them, yet they
    // still run: what is pending is decided by name, not by the highest entry found.
    EXPECT_EQ(integer(db, "SELECT count(*) FROM _migrations"), 46);
    // It was inserted first and so keeps id 1. Its checksum is not even a digest, but it is never
    // compared because no script in the list has that name.
    EXPECT_EQ(rows(db, "SELECT id, checksum FROM _migrations WHERE name = '099_from_a_newer_build'"),
              std::vector<std::string>{"1|not a checksum"});
}

TEST_F(MigrationRunnerTest, FailingScriptLeavesNothingBehind) {
    exec(db, migrations::kCreateMigrationsTable);
    LogCapture logs;
    // The first two statements succeed and only the third fails. The table and its row therefore
    // exist by then, and only a rollback can take them away.
    auto result = apply_migration(db, "900_broken",
                                  "CREATE TABLE first_step (x INTEGER);\n"
                                  "INSERT INTO first_step VALUES (1);\n"
                                  "INSERT INTO no_such_table VALUES (2);\n");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "sqlite error: no such table: no_such_table");
    EXPECT_EQ(integer(db, "SELECT count(*) FROM sqlite_master WHERE name = 'first_step'"), 0);
    // A row left here would make the migration count as applied, and the next start would not run
    // it.
    EXPECT_EQ(integer(db, "SELECT count(*) FROM _migrations"), 0);
    // SQLite returns non-zero here when no transaction is open. One left open would catch later
    // statements on this connection and block the retry's own.
    EXPECT_NE(sqlite3_get_autocommit(db.raw()), 0) << "the transaction must not stay open";
    EXPECT_TRUE(logs.lines().empty());

    // The next attempt runs the migration again, from the start.
    expect_ok(apply_migration(db, "900_broken", "CREATE TABLE first_step (x INTEGER);"), "retry");
    // The retry used a plain CREATE TABLE for the same name, so it would have failed if first_step
    // had survived the first attempt.
    EXPECT_EQ(integer(db, "SELECT count(*) FROM _migrations WHERE name = '900_broken'"), 1);
}

TEST_F(MigrationRunnerTest, ForeignKeySettingIsRestoredAsFound) {
    // Both settings are tried, because a runner that ended by always switching enforcement on, or
    // always off, would pass with one of them.
    for (int setting : {0, 1}) {
        SCOPED_TRACE(setting);
        const fs::path folder = fresh_folder(temp.root());
        Connection c = open_file(folder / "fk.db");
        // Set explicitly in both cases so that the test does not depend on what a newly opened
        // connection starts with.
        exec(c, setting ? "PRAGMA foreign_keys=ON;" : "PRAGMA foreign_keys=OFF;");
        expect_ok(run_migrations(c), "run_migrations");
        EXPECT_EQ(integer(c, "PRAGMA foreign_keys"), setting);
        EXPECT_EQ(integer(c, "SELECT count(*) FROM _migrations"), 45);
    }
}

}  // namespace
}  // namespace dbtest
