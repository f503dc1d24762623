// Rows written in the shape of an earlier schema, carried to the final schema by the remaining
// migrations: path prefixes, attributions, relative paths, icons, tones, intents and the legacy
// tables' clean-ups.
#include <gtest/gtest.h>

#include "tests/db/db_test_support.hpp"

namespace dbtest {
namespace {

// Expected icon values for rows whose stored icon is a template name: "Icon 07" must end as
// kIcon07, and likewise for 12 and 33. The digests are written out in full, so a changed
// name-to-blob mapping shows up as a failing row.
const std::string kIcon07 = "blob:f67a6fcce4d7782ac2597d3f97b1d6ff85ded6551f28b435788db8883db9860a";
const std::string kIcon12 = "blob:71a81e5bca79de4236a39a142630b65f5f41675ffcc59dad38a43c3673d7c2b4";
const std::string kIcon33 = "blob:677acf4e5dfdb83dec412dc7437a1435ca82010714f690b25b0ce78f2d0ef5cd";

// Each test works in three steps: migrate a new file database to a chosen old schema, insert rows
// in that shape, then call finish() and compare what the remaining migrations made of them. The
// stopping point matters. It has to come before the migration under test, because anything
// inserted later never passes through that migration.
class MigrationDataTest : public ::testing::Test {
protected:
    // Finishes the list the way the application does: the runner, with enforcement on, so that a
    // rebuild that cascaded would show as lost rows.
    void finish() {
        exec(db, "PRAGMA foreign_keys=ON;");
        expect_ok(migrations::run_migrations(db), "run_migrations");
    }
    // Applies the list from its first entry up to and including `last`, so a test can look at the
    // state between two migrations. Entries already applied are passed again and must be accepted
    // without running twice. After a stop at 017, for example, a call for 018 makes 16 calls, of
    // which only the last does new work.
    void apply_through(std::string_view last) {
        auto list = migrations::migration_list();
        // The bound is a position in the list, not the number in the name. 005 and 008 do not
        // exist, so 018_sync_job_scope sits at index 15.
        for (std::size_t i = 0; i <= migration_index(last); ++i) {
            auto r = migrations::apply_migration(db, list[i].name, list[i].sql);
            ASSERT_TRUE(r) << list[i].name << ": " << r.error().to_string();
        }
    }
    // Declaration order matters: db is opened inside temp's folder, so temp must be constructed
    // first. Members are destroyed in reverse, which closes the connection before the folder
    // object goes away.
    testsupport::TempHome temp;
    Connection db = open_file(temp.root() / "orvane.db");
};

// Takes three skills from the 027 schema to the end. s1 has every cloud field set, s2 has a padded
// blob reference beside a template icon, and s3 has a blank icon. The deployments, operations,
// versions and scan state around them carry verbatim path prefixes in several forms.
TEST_F(MigrationDataTest, LibraryOfTheSecondFormReachesTheFinalForm) {
    migrate_through(db, "027_skill_icon_provenance");
    // Neither the raw string nor SQL treats a backslash as an escape, so '\\?\C:\src\alpha' is
    // stored exactly as written. The scan state value is different because it holds JSON text, in
    // which each backslash is doubled: the path \\?\C:\a appears there as \\\\?\\C:\\a.
    exec(db, R"SQL(
        INSERT INTO library_skills (id, slug, title, description, version, icon, icon_source, content_hash, manifest_json,
            owner_user_id, cloud_skill_id, workspace_id, workspace_type, base_version, base_hash, latest_cloud_version,
            latest_cloud_hash, created_at, updated_at)
        VALUES ('s1', 'alpha', 'Alpha', 'First', '1.0.0', 'Icon 07', 'author', 'h1', '{"a":1}',
            'user-1', 'cloud-1', 'ws-1', 'team', 'v3', 'bh', 'v4', 'lh', '2024-01-02 03:04:05', '2024-02-03 04:05:06');
        INSERT INTO library_skills (id, slug, title, icon, icon_blob_ref, icon_source, content_hash, manifest_json)
        VALUES ('s2', 'beta', 'Beta', 'Icon 01', ' blob:0123abcd ', 'auto_system', 'h2', '{}');
        INSERT INTO library_skills (id, slug, title, icon, icon_source, content_hash, manifest_json)
        VALUES ('s3', 'gamma', 'Gamma', '   ', 'author', 'h3', '{}');

        INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, tool_type, mode, deployed_hash)
        VALUES ('d1', 's1', '\\?\C:\Users\u\.claude\skills\alpha\', 'agent_global', 'claude-1', 'claude', 'symlink', 'h1');
        INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, project_root, mode, deployed_hash)
        VALUES ('d2', 's2', '\\?\UNC\server\share\proj\.agents\skills\beta', 'project', 'C:\proj\', 'copy', 'h2');
        INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, tool_type, mode, deployed_hash)
        VALUES ('d3', 's3', '/home/u/.codex/skills/gamma', 'agent_global', 'codex-1', 'codex', 'copy', 'h3');

        INSERT INTO library_operations (id, operation_type, phase, status, library_skill_id, source_path, target_path, snapshot_path)
        VALUES ('o1', 'ingest', 'completed', 'completed', 's1', '\\?\C:\src\alpha', '\\?\UNC\srv\lib\alpha', NULL);

        INSERT INTO local_skill_versions (id, skill_path, version_no, content_hash, manifest_json)
        VALUES ('v1', '\\?\UNC\srv\share\skill', '1.0.0', 'h1', '{}'),
               ('v2', 'C:\plain\skill', '1.0.0', 'h1', '{}');

        INSERT INTO local_skill_scan_state (key, value)
        VALUES ('first_seen', '{"\\\\?\\C:\\a":"t1","\\\\?\\UNC\\srv\\s\\b":"t2","D:\\c":"t3"}');
    )SQL");

    finish();

    // 029: the one complete cloud link became an attribution with the same values and times.
    EXPECT_EQ(rows(db, "SELECT * FROM library_skill_attributions"),
              std::vector<std::string>{
                  "s1|user-1|cloud-1|ws-1|team|v3|bh|v4|lh|NULL|2024-01-02 03:04:05|2024-02-03 04:05:06"});

    // 034 relative paths, 043 icons, 041 style; everything else unchanged.
    EXPECT_EQ(rows(db,
                   "SELECT id, slug, rel_path, title, description, version, icon, icon_source, content_hash, "
                   "manifest_json, display_name, cover_blob_ref, display_style FROM library_skills ORDER BY id"),
              (std::vector<std::string>{
                  "s1|alpha|alpha|Alpha|First|1.0.0|" + kIcon07 + "|author|h1|{\"a\":1}|NULL|NULL|icon",
                  "s2|beta|beta|Beta|NULL|NULL|blob:0123abcd|custom|h2|{}|NULL|NULL|icon",
                  "s3|gamma|gamma|Gamma|NULL|NULL|NULL|NULL|h3|{}|NULL|NULL|icon",
              }));
    // The timestamps are compared apart from the other columns. A rebuild that let column defaults
    // fill them in would replace the 2024 values with the time of the run.
    EXPECT_EQ(text(db, "SELECT created_at || ' ' || updated_at FROM library_skills WHERE id = 's1'"),
              "2024-01-02 03:04:05 2024-02-03 04:05:06");
    // The test fixes only the range of the tone, not the value given to each skill. A NULL tone
    // fails BETWEEN, so a count of 3 means that all three rows received one.
    EXPECT_EQ(integer(db, "SELECT count(*) FROM library_skills WHERE icon_tone BETWEEN 1 AND 12"), 3);

    // 028 prefixes, then 037/038 trailing separators; rebuilds of library_skills cascaded nothing.
    EXPECT_EQ(rows(db, "SELECT id, library_skill_id, target_path, project_root FROM skill_deployments ORDER BY id"),
              (std::vector<std::string>{
                  R"(d1|s1|C:\Users\u\.claude\skills\alpha|NULL)",
                  R"(d2|s2|\\server\share\proj\.agents\skills\beta|C:\proj)",
                  R"(d3|s3|/home/u/.codex/skills/gamma|NULL)",
              }));
    // The two prefix forms shorten differently. \\?\C:\src\alpha just loses its first four
    // characters, while \\?\UNC\srv\lib\alpha must become \\srv\lib\alpha and so keep the two
    // leading backslashes of a network path. A NULL snapshot_path stays NULL.
    EXPECT_EQ(rows(db, "SELECT library_skill_id, source_path, target_path, snapshot_path FROM library_operations"),
              std::vector<std::string>{R"(s1|C:\src\alpha|\\srv\lib\alpha|NULL)"});
    // v2 never had a prefix and must come through unchanged, which guards against a rewrite that
    // cuts characters without testing for the prefix first.
    EXPECT_EQ(rows(db, "SELECT skill_path FROM local_skill_versions ORDER BY id"),
              (std::vector<std::string>{R"(\\srv\share\skill)", R"(C:\plain\skill)"}));
    // Here the prefixes sit in JSON keys and have to be replaced in their escaped form.
    // \\\\?\\UNC\\srv\\s\\b becomes \\\\srv\\s\\b, which is still valid JSON for \\srv\s\b. The
    // key without a prefix and the three values are left as they were.
    EXPECT_EQ(text(db, "SELECT value FROM local_skill_scan_state WHERE key = 'first_seen'"),
              R"({"C:\\a":"t1","\\\\srv\\s\\b":"t2","D:\\c":"t3"})");
}

// Stops at 042, so that 043 meets every combination of icon, icon_blob_ref and icon_source listed
// below and has to fold them into icon and icon_source alone.
TEST_F(MigrationDataTest, IconsBecomeOneCanonicalReference) {
    migrate_through(db, "042_reset_listing_hash_for_display_style");
    // In the inputs nullptr stands for SQL NULL, which is a different case from blank text such as
    // "   ". In the expected fields NULL is the word "NULL", because the comparison is made on the
    // row's printed form.
    struct Case {
        const char* icon;
        const char* blob_ref;
        const char* source;
        std::string expected_icon;
        const char* expected_source;
    };
    // A blob_ref that starts with blob: or local: wins over the icon, is trimmed, and makes the
    // source custom even where it was author. Any other blob_ref is ignored, so the https one
    // beside "Icon 33" still gives kIcon33. Without a usable blob_ref, a known template name
    // becomes its blob, other text is trimmed and kept ("Icon 34" stays "Icon 34"), and blank or
    // NULL gives NULL for both columns. A source of auto_system turns into custom.
    const Case cases[] = {
        {"Icon 07", nullptr, "author", kIcon07, "author"},
        {"Icon 01", " blob:99ff ", "author", "blob:99ff", "custom"},
        {"   ", nullptr, "author", "NULL", "NULL"},
        {"icon 07", nullptr, "custom", "icon 07", "custom"},  // template names match exactly
        {"  ./assets/icon.png ", nullptr, "author", "./assets/icon.png", "author"},
        {nullptr, "LOCAL:abcd", nullptr, "LOCAL:abcd", "custom"},  // the prefix test ignores case
        {"Icon 33", "https://example.com/i.png", "auto_system", kIcon33, "custom"},
        {"Icon 12", "   ", "auto_system", kIcon12, "custom"},
        {nullptr, nullptr, "author", "NULL", "NULL"},
        {"https://example.com/i.png", nullptr, nullptr, "https://example.com/i.png", "NULL"},
        {"Icon 34", nullptr, "auto_system", "Icon 34", "custom"},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto id = "s" + std::to_string(++n);
        // One id serves as id, slug and rel_path, which keeps the rows distinct in all three
        // columns. The optionals pass a missing value on as NULL, not as an empty string.
        expect_ok(db.execute("INSERT INTO library_skills (id, slug, rel_path, title, icon, icon_blob_ref, icon_source, "
                             "content_hash, manifest_json) VALUES (?1, ?1, ?1, 'T', ?2, ?3, ?4, 'h', '{}')",
                             id, c.icon ? std::optional<std::string>(c.icon) : std::nullopt,
                             c.blob_ref ? std::optional<std::string>(c.blob_ref) : std::nullopt,
                             c.source ? std::optional<std::string>(c.source) : std::nullopt),
                  "insert");
    }
    finish();

    // The counter starts over so that the second loop rebuilds the same ids, s1 to s11, in the
    // same order. Each row is thereby checked against the case that created it.
    n = 0;
    for (const auto& c : cases) {
        auto id = "s" + std::to_string(++n);
        SCOPED_TRACE(id);
        EXPECT_EQ(rows(db, "SELECT icon, icon_source FROM library_skills WHERE id = '" + id + "'"),
                  std::vector<std::string>{c.expected_icon + "|" + c.expected_source});
    }
}

// Starts from 039, where a skill can already have a cover but display_style is not yet filled in.
// The child rows (tags, an attribution and a deployment) are there to show whether later rebuilds
// of library_skills lose or detach them.
TEST_F(MigrationDataTest, CoversListingDigestsTagsAndTonesSurviveTheLaterRebuilds) {
    migrate_through(db, "039_library_skill_cover");
    exec(db, R"(
        INSERT INTO library_skills (id, slug, rel_path, title, content_hash, manifest_json, cover_blob_ref)
        VALUES ('s1', 'alpha', 'alpha', 'A', 'h', '{}', 'blob:cover'),
               ('s2', 'beta', 'beta', 'B', 'h', '{}', NULL);
        INSERT INTO library_skill_tags (library_skill_id, tag_slug, slot) VALUES ('s1', 'dev', 1), ('s2', 'ops', 2);
        INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, workspace_type,
            base_version, base_hash, latest_cloud_version, latest_cloud_hash, listing_hash)
        VALUES ('s1', 'u1', 'c1', 'w', 'creator', 'v', 'h', 'v', 'h', 'old-digest');
        INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, project_root, mode, deployed_hash)
        VALUES ('d1', 's2', '/p/.agents/skills/beta', 'project', '/p', 'copy', 'h');)");
    finish();

    // The style follows from the cover: s1 has a cover_blob_ref and gets cover, s2 has none and
    // gets icon.
    EXPECT_EQ(rows(db, "SELECT id, display_style FROM library_skills ORDER BY id"),
              (std::vector<std::string>{"s1|cover", "s2|icon"}));
    // The old listing digest must be cleared to NULL, while the creator workspace type beside it
    // is kept.
    EXPECT_EQ(rows(db, "SELECT workspace_type, listing_hash FROM library_skill_attributions"),
              std::vector<std::string>{"creator|NULL"});
    EXPECT_EQ(rows(db, "SELECT library_skill_id, tag_slug, slot FROM library_skill_tags ORDER BY slot"),
              (std::vector<std::string>{"s1|dev|1", "s2|ops|2"}));
    EXPECT_EQ(integer(db, "SELECT count(*) FROM skill_deployments WHERE library_skill_id = 's2'"), 1);
    EXPECT_EQ(integer(db, "SELECT count(*) FROM library_skills WHERE icon_tone BETWEEN 1 AND 12"), 2);

    // The rows still point at the rebuilt table: deleting a skill cascades into them.
    exec(db, "DELETE FROM library_skills WHERE id = 's2'");
    // One of the two tags and the only deployment belonged to s2, so the counts go from 2 to 1 and
    // from 1 to 0. This works only if enforcement is still on after the run and the foreign keys
    // name the current library_skills table; with enforcement off, the counts would stay at 2 and
    // 1.
    EXPECT_EQ(integer(db, "SELECT count(*) FROM library_skill_tags"), 1);
    EXPECT_EQ(integer(db, "SELECT count(*) FROM skill_deployments"), 0);
}

// At 045 an intent has no owner. The three skills cover the possible answers to whose it is:
// shared is attributed to u1 and u2, mine to u2 alone, and local to nobody.
TEST_F(MigrationDataTest, IntentsAreSplitPerAccount) {
    migrate_through(db, "045_deployment_intents");
    exec(db, R"(
        INSERT INTO library_skills (id, slug, rel_path, title, content_hash, manifest_json) VALUES
            ('shared', 'shared', 'shared', 'S', 'h', '{}'),
            ('mine', 'mine', 'mine', 'M', 'h', '{}'),
            ('local', 'local', 'local', 'L', 'h', '{}');
        INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, workspace_type,
            base_version, base_hash, latest_cloud_version, latest_cloud_hash) VALUES
            ('shared', 'u1', 'c-shared-1', 'w', 'personal', 'v', 'h', 'v', 'h'),
            ('shared', 'u2', 'c-shared-2', 'w', 'team', 'v', 'h', 'v', 'h'),
            ('mine', 'u2', 'c-mine', 'w', 'personal', 'v', 'h', 'v', 'h');
        -- u2's own skill is what sits at /a/p1 already.
        INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, tool_type, mode, deployed_hash)
            VALUES ('d1', 'mine', '/a/p1', 'agent_global', 'agent-a', 'claude', 'symlink', 'h');
        INSERT INTO deployment_intents (device_key, target_path, library_skill_id, agent_instance_id, tool_type, mode, updated_at) VALUES
            ('dev', '/a/p1', 'shared', 'agent-a', 'claude', 'copy', '2024-05-06 07:08:09'),
            ('dev', '/a/p2', 'local', 'agent-a', 'claude', 'symlink', '2024-05-06 07:08:10'),
            ('dev', '/a/p3', 'shared', 'agent-b', 'codex', 'symlink', '2024-05-06 07:08:11');)");
    finish();

    // Three intents become four rows. /a/p3 is copied to both owners of shared. /a/p1 goes to u1
    // only, since u2's own skill is deployed at that path. /a/p2 has no attributed owner and gets
    // an empty string, which prints as nothing between the bars where NULL would print as a word.
    // Each copy keeps the original updated_at.
    EXPECT_EQ(rows(db, "SELECT * FROM deployment_intents ORDER BY owner_user_id, target_path"),
              (std::vector<std::string>{
                  "dev||/a/p2|local|agent-a|claude|symlink|2024-05-06 07:08:10",
                  "dev|u1|/a/p1|shared|agent-a|claude|copy|2024-05-06 07:08:09",
                  "dev|u1|/a/p3|shared|agent-b|codex|symlink|2024-05-06 07:08:11",
                  "dev|u2|/a/p3|shared|agent-b|codex|symlink|2024-05-06 07:08:11",
              }));
}

// Stops at 036, just before the two migrations that trim target_path (037) and project_root (038).
// Both columns get their own table of cases.
TEST_F(MigrationDataTest, TrailingSeparatorsAreRemovedExceptFromShortRoots) {
    migrate_through(db, "036_system_asset_cache");
    exec(db,
         "INSERT INTO library_skills (id, slug, rel_path, title, content_hash, manifest_json) "
         "VALUES ('s', 's', 's', 'S', 'h', '{}')");
    struct Case {
        std::string stored;
        std::string expected;
    };
    const Case targets[] = {
        {R"(C:\)", R"(C:\)"},
        {R"(C:\skills\a\\)", R"(C:\skills\a)"},
        {"/home/u/skills/b/", "/home/u/skills/b"},
        {R"(C:\skills\c/\)", R"(C:\skills\c)"},
        {R"(C:\skills\d\/)", R"(C:\skills\d\)"},
        {"ab/", "ab/"},
        {"/x/e", "/x/e"},
    };
    const Case roots[] = {
        {R"(C:\proj\)", R"(C:\proj)"},
        {R"(D:\)", R"(D:\)"},
        {"/srv/p//", "/srv/p"},
    };
    int n = 0;
    for (const auto& c : targets) {
        ++n;
        // The id doubles as agent_instance_id, so every row belongs to a different agent and
        // differs from the others in more than its path.
        expect_ok(db.execute(
                      "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, "
                      "tool_type, mode, deployed_hash) VALUES (?1, 's', ?2, 'agent_global', ?1, 'claude', 'copy', 'h')",
                      "t" + std::to_string(n), c.stored),
                  "insert target");
    }
    n = 0;
    for (const auto& c : roots) {
        ++n;
        // The target path here is just the id, such as "r1". It has no separator to trim, which
        // leaves project_root as the only value under test.
        expect_ok(
            db.execute("INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, project_root, mode, "
                       "deployed_hash) VALUES (?1, 's', ?1, 'project', ?2, 'copy', 'h')",
                       "r" + std::to_string(n), c.stored),
            "insert root");
    }
    finish();

    // The ids t1 to t7 are rebuilt in insertion order, and the stored input is printed on failure
    // because the expected text alone would not tell which case broke.
    n = 0;
    for (const auto& c : targets) {
        auto id = "t" + std::to_string(++n);
        EXPECT_EQ(text(db, "SELECT target_path FROM skill_deployments WHERE id = '" + id + "'"), c.expected)
            << c.stored;
    }
    n = 0;
    for (const auto& c : roots) {
        auto id = "r" + std::to_string(++n);
        EXPECT_EQ(text(db, "SELECT project_root FROM skill_deployments WHERE id = '" + id + "'"), c.expected)
            << c.stored;
    }
}

// Walks the old sync tables forward one migration at a time. Each clean-up is checked before the
// next one runs, since later steps change or remove the same rows.
TEST_F(MigrationDataTest, LegacySyncJobsAndBaselinesAreCleanedUp) {
    migrate_through(db, "017_drop_official_market_provenance");
    // Two jobs are still open (running, waiting_network) and two are finished. All carry an
    // updated_at in the year 2000, so any row that a migration touches can be told from the rest
    // by its newer time.
    exec(db, R"(
        INSERT INTO local_sync_jobs (id, operation, status, next_retry_at, updated_at) VALUES
            ('j1', 'upload', 'running', '2024-01-01 00:00:00', '2000-01-01 00:00:00'),
            ('j2', 'download', 'completed', NULL, '2000-01-01 00:00:00'),
            ('j3', 'config', 'waiting_network', '2024-01-01 00:00:00', '2000-01-01 00:00:00'),
            ('j4', 'delete', 'permanent_failure', NULL, '2000-01-01 00:00:00');)");
    apply_through("018_sync_job_scope");
    // The last column is 1 where updated_at moved. Open jobs are cancelled, lose their retry time
    // and receive the error text; finished jobs keep their status and their old time.
    EXPECT_EQ(rows(db,
                   "SELECT id, status, next_retry_at, error_code, error_message, updated_at > '2000-01-01 00:00:00' "
                   "FROM local_sync_jobs ORDER BY id"),
              (std::vector<std::string>{
                  "j1|cancelled|NULL|LEGACY_UNSCOPED|升级后取消缺少账号归属的历史同步任务|1",
                  "j2|completed|NULL|NULL|NULL|0",
                  "j3|cancelled|NULL|LEGACY_UNSCOPED|升级后取消缺少账号归属的历史同步任务|1",
                  "j4|permanent_failure|NULL|NULL|NULL|0",
              }));

    // j5 has an owner and a workspace and is added only after 018 has run, so its cancellation can
    // come from 019 alone.
    exec(db,
         "INSERT INTO local_sync_jobs (id, operation, status, next_retry_at, owner_user_id, workspace_id) "
         "VALUES ('j5', 'upload', 'retryable_failure', '2024-01-01 00:00:00', 'u1', 'w1')");
    apply_through("019_disable_automatic_sync_jobs");
    EXPECT_EQ(rows(db, "SELECT status, next_retry_at, error_code, error_message FROM local_sync_jobs WHERE id = 'j5'"),
              std::vector<std::string>{
                  "cancelled|NULL|AUTOMATIC_SYNC_REMOVED|后台自动同步已移除，请从对应技能页面重新执行操作"});
    // j1 was already cancelled by 018. It must keep that first reason, which shows that 019 does
    // not overwrite jobs that are closed.
    EXPECT_EQ(text(db, "SELECT error_code FROM local_sync_jobs WHERE id = 'j1'"), "LEGACY_UNSCOPED");

    // Two rows should survive and two should go. An unknown status falls back to synced,
    // cloud_newer is kept, and a row whose hash is blank or NULL is dropped as incomplete. Two
    // spaces in base_hash count as blank.
    exec(db, R"(
        INSERT INTO local_sync_baselines (owner_user_id, skill_path, cloud_skill_id, base_version, base_hash, local_hash,
            latest_cloud_version, latest_cloud_hash, status, workspace_id) VALUES
            ('u1', '/s/complete', 'c', 'v', 'bh', 'lh', 'v2', 'ch', 'weird', 'w1'),
            ('u1', '/s/newer', 'c', 'v', 'bh', 'lh', 'v2', 'ch', 'cloud_newer', NULL),
            ('u1', '/s/blank', 'c', 'v', '  ', 'lh', 'v2', 'ch', 'synced', NULL),
            ('u1', '/s/missing', 'c', 'v', 'bh', NULL, 'v2', 'ch', 'synced', NULL);)");
    apply_through("020_domain_state_constraints");
    EXPECT_EQ(rows(db, "SELECT skill_path, status, workspace_id FROM local_sync_baselines ORDER BY skill_path"),
              (std::vector<std::string>{"/s/complete|synced|w1", "/s/newer|cloud_newer|NULL"}));

    apply_through("025_project_deployment_uniqueness");
    // Inserted after 025 so that 026 is the step that meets the preference. The unrelated theme
    // row shows that only the one key is deleted.
    exec(db, "INSERT INTO local_settings (key, value) VALUES ('deploy_mode_preference', 'symlink'), ('theme', 'dark')");
    finish();
    EXPECT_EQ(rows(db, "SELECT key, value FROM local_settings"), std::vector<std::string>{"theme|dark"});
    // All five jobs, j1 to j5, are still there at the end: the clean-ups close jobs but do not
    // delete them.
    EXPECT_EQ(integer(db, "SELECT count(*) FROM local_sync_jobs"), 5);
}

}  // namespace
}  // namespace dbtest
