// The schema that the migration list leaves in a fresh database: tables, indexes, columns with
// their types, NULL rules, defaults and keys, and the constraints the statements rely on.
#include <map>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/db/db_test_support.hpp"

namespace dbtest {
namespace {

// "name TYPE[ NOT NULL][ DEFAULT x][ PKn]" per column, in table order.
std::vector<std::string> describe_columns(Connection& db, const std::string& table) {
    std::vector<std::string> out;
    // rows() returns each result row as one string, with the fields joined by '|' and SQL NULL
    // written as NULL. The slot column of library_skill_tags therefore arrives as
    // slot|INTEGER|1|NULL|2 and leaves as "slot INTEGER NOT NULL PK2". A table that does not exist
    // gives no rows rather than an error, so the result is empty and the comparison in the test
    // fails.
    for (const auto& row :
         rows(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')")) {
        std::vector<std::string> f;
        std::size_t start = 0;
        // Each pass takes the text up to the next bar, and the tail after the last bar is added
        // below the loop. An empty field still takes its place, so positions 0 to 4 keep matching
        // the SELECT list. A default value that contained a bar would shift the pk field.
        for (std::size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1)
            f.push_back(row.substr(start, bar - start));
        f.push_back(row.substr(start));
        std::string d = f[0] + " " + f[1];
        // In an ordinary SQLite table a TEXT primary key accepts NULL unless NOT NULL is declared
        // as well, so this flag is recorded apart from the key. The expected id columns of TEXT
        // type carry both, while the INTEGER key of _migrations stands for the rowid and carries
        // PK1 alone.
        if (f[2] == "1") d += " NOT NULL";
        // dflt_value is the SQL text of the default, so a string keeps its quotes: display_style
        // gives DEFAULT 'icon' and title gives DEFAULT ''. A column without a default reads NULL
        // here, and so would one declared with DEFAULT NULL; the two look the same in the result.
        if (f[3] != "NULL") d += " DEFAULT " + f[3];
        // pk is the position within the primary key counted from 1, and 0 for a column outside it.
        // The number records the key order separately from the table order: slot is the third
        // column of library_skill_tags but PK2.
        if (f[4] != "0") d += " PK" + f[4];
        out.push_back(d);
    }
    return out;
}

// Every index of a table with its columns: "pk (a, b)", "u (a)" for UNIQUE constraints,
// "c name (a DESC)" for created ones, with "unique" and "partial" where they apply.
std::set<std::string> describe_indexes(Connection& db, const std::string& table) {
    // A set, because the order in which SQLite lists the indexes of a table does not matter to the
    // comparison. The order of the columns inside one index does matter and is kept in its string.
    std::set<std::string> out;
    for (const auto& row :
         rows(db, "SELECT name, \"unique\", origin, partial FROM pragma_index_list('" + table + "')")) {
        // The three bars bound four fields. For idx_deployments_agent|1|c|1 they stand at 21, 23
        // and 25, which gives unique "1", origin "c" and partial "1", and the final string "unique
        // c idx_deployments_agent (library_skill_id, agent_instance_id) partial".
        auto a = row.find('|'), b = row.find('|', a + 1), c = row.find('|', b + 1);
        std::string name = row.substr(0, a), unique = row.substr(a + 1, b - a - 1),
                    origin = row.substr(b + 1, c - b - 1), partial = row.substr(c + 1);
        std::string cols;
        // index_xinfo is used instead of index_info because it reports the sort direction. It also
        // lists the columns SQLite appends to reach the table row, such as the rowid; key = 1
        // leaves those out. Sorting by seqno gives the declared order, so (a, b) and (b, a) are
        // told apart.
        for (const auto& col :
             rows(db, "SELECT name, \"desc\" FROM pragma_index_xinfo('" + name + "') WHERE key = 1 ORDER BY seqno")) {
            auto bar = col.find('|');
            if (!cols.empty()) cols += ", ";
            cols += col.substr(0, bar) + (col.substr(bar + 1) == "1" ? " DESC" : "");
        }
        // Origin is c for CREATE INDEX, u for a UNIQUE constraint and pk for a primary key. The
        // last two get names generated by SQLite, so their origin stands in for the name. They are
        // unique by nature, so the word is written just for created indexes.
        std::string d = origin == "c" ? (unique == "1" ? "unique c " : "c ") + name : origin;
        d += " (" + cols + ")";
        // This records that the index has a WHERE clause, not what the clause says. A changed
        // condition would pass here and show up, if at all, in the statements of the constraint
        // test.
        if (partial == "1") d += " partial";
        out.insert(d);
    }
    return out;
}

// Describes each foreign key as "library_skill_id -> library_skills(id) ON DELETE CASCADE". The
// text is put together in SQL, so a row has a single field and needs no splitting. The ON UPDATE
// action is not part of it.
std::vector<std::string> describe_foreign_keys(Connection& db, const std::string& table) {
    // Joining with || gives NULL as soon as one part is NULL. SQLite reports "to" as NULL when a
    // reference does not name its parent column, so a key declared that way would read NULL here
    // instead of the expected text.
    return rows(db,
                "SELECT \"from\" || ' -> ' || \"table\" || '(' || \"to\" || ') ON DELETE ' || on_delete "
                "FROM pragma_foreign_key_list('" +
                    table + "') ORDER BY id");
}

// The default as table_info reports it: the expression without the parentheses that SQLite
// requires around it in CREATE TABLE. It is appended to the column text, so "created_at TEXT NOT
// NULL " becomes "created_at TEXT NOT NULL DEFAULT datetime('now')".
const std::string kDefaultNow = "DEFAULT datetime('now')";

// The expected result of the three describe functions for one table. The entries of live_tables()
// fill it by position, so the order of the fields must stay columns, indexes, foreign keys.
struct TableShape {
    // Compared in table order, so a column that a migration adds at the end of a table belongs at
    // the end of this list too.
    std::vector<std::string> columns;
    std::set<std::string> indexes;
    std::vector<std::string> foreign_keys;
};

// The expected shapes by table name. Each string must match the output of the describe functions
// character for character, including spaces and the order of NOT NULL, DEFAULT and PK. A new
// migration that touches one of these tables needs its change entered here.
const std::map<std::string, TableShape>& live_tables() {
    // Built on the first call, which comes from a running test, so kDefaultNow is already
    // initialized by then. At namespace scope the map would depend on standing below that
    // constant. _migrations has no "pk" entry because an INTEGER PRIMARY KEY is the rowid itself
    // and gets no index of its own.
    static const std::map<std::string, TableShape> shapes = {
        {"library_skills",
         {{"id TEXT NOT NULL PK1", "slug TEXT NOT NULL", "rel_path TEXT NOT NULL", "title TEXT NOT NULL DEFAULT ''",
           "description TEXT", "version TEXT", "icon TEXT", "icon_source TEXT", "content_hash TEXT NOT NULL",
           "manifest_json TEXT NOT NULL", "display_name TEXT", "display_description TEXT", "display_version TEXT",
           "created_at TEXT NOT NULL " + kDefaultNow, "updated_at TEXT NOT NULL " + kDefaultNow, "cover_blob_ref TEXT",
           "display_style TEXT NOT NULL DEFAULT 'icon'", "icon_tone INTEGER"},
          {"pk (id)", "u (rel_path)", "c idx_library_skills_slug (slug)"},
          {}}},
        {"library_skill_tags",
         {{"library_skill_id TEXT NOT NULL PK1", "tag_slug TEXT NOT NULL", "slot INTEGER NOT NULL PK2",
           "created_at TEXT NOT NULL " + kDefaultNow},
          {"pk (library_skill_id, slot)", "c idx_library_skill_tags_slug (tag_slug)"},
          {"library_skill_id -> library_skills(id) ON DELETE CASCADE"}}},
        {"library_skill_attributions",
         {{"library_skill_id TEXT NOT NULL PK1", "owner_user_id TEXT NOT NULL PK2", "cloud_skill_id TEXT NOT NULL",
           "workspace_id TEXT NOT NULL", "workspace_type TEXT NOT NULL", "base_version TEXT NOT NULL",
           "base_hash TEXT NOT NULL", "latest_cloud_version TEXT NOT NULL", "latest_cloud_hash TEXT NOT NULL",
           "listing_hash TEXT", "created_at TEXT NOT NULL " + kDefaultNow, "updated_at TEXT NOT NULL " + kDefaultNow},
          {"pk (library_skill_id, owner_user_id)", "c idx_library_skill_attributions_cloud_skill (cloud_skill_id)",
           "unique c idx_library_skill_attributions_owner_cloud (owner_user_id, cloud_skill_id)"},
          {}}},
        {"local_skill_versions",
         {{"id TEXT NOT NULL PK1", "skill_path TEXT NOT NULL", "version_no TEXT NOT NULL", "content_hash TEXT NOT NULL",
           "manifest_json TEXT NOT NULL", "created_at TEXT NOT NULL " + kDefaultNow},
          {"pk (id)", "u (skill_path, version_no)", "u (skill_path, content_hash)"},
          {}}},
        {"local_download_snapshots",
         {{"id TEXT NOT NULL PK1", "skill_path TEXT NOT NULL", "snapshot_path TEXT NOT NULL",
           "previous_cloud_skill_id TEXT NOT NULL", "previous_version_id TEXT NOT NULL",
           "previous_content_hash TEXT NOT NULL", "installed_version_id TEXT NOT NULL",
           "installed_content_hash TEXT NOT NULL", "status TEXT NOT NULL DEFAULT 'active'",
           "created_at TEXT NOT NULL " + kDefaultNow, "resolved_at TEXT"},
          {"pk (id)", "c local_download_snapshots_skill_idx (skill_path, created_at DESC)"},
          {}}},
        {"skill_icon_staging",
         {{"hash TEXT NOT NULL PK1", "bytes BLOB NOT NULL", "created_at TEXT NOT NULL " + kDefaultNow},
          {"pk (hash)"},
          {}}},
        {"skill_deployments",
         {{"id TEXT NOT NULL PK1", "library_skill_id TEXT NOT NULL", "target_path TEXT NOT NULL", "scope TEXT NOT NULL",
           "agent_instance_id TEXT", "tool_type TEXT", "project_id TEXT", "project_root TEXT", "mode TEXT NOT NULL",
           "deployed_hash TEXT NOT NULL", "health_status TEXT NOT NULL DEFAULT 'ok'", "fallback_reason TEXT",
           "last_error TEXT", "last_checked_at TEXT NOT NULL " + kDefaultNow, "created_at TEXT NOT NULL " + kDefaultNow,
           "updated_at TEXT NOT NULL " + kDefaultNow},
          {"pk (id)", "u (target_path)", "c idx_deployments_library (library_skill_id)",
           "unique c idx_deployments_agent (library_skill_id, agent_instance_id) partial",
           "unique c idx_deployments_project (library_skill_id, project_root) partial"},
          {"library_skill_id -> library_skills(id) ON DELETE CASCADE"}}},
        {"deployment_intents",
         {{"device_key TEXT NOT NULL PK1", "owner_user_id TEXT NOT NULL PK2", "target_path TEXT NOT NULL PK3",
           "library_skill_id TEXT NOT NULL", "agent_instance_id TEXT NOT NULL", "tool_type TEXT NOT NULL",
           "mode TEXT NOT NULL", "updated_at TEXT NOT NULL " + kDefaultNow},
          {"pk (device_key, owner_user_id, target_path)", "c idx_deployment_intents_library (library_skill_id)"},
          {"library_skill_id -> library_skills(id) ON DELETE CASCADE"}}},
        {"library_operations",
         {{"id TEXT NOT NULL PK1", "operation_type TEXT NOT NULL", "phase TEXT NOT NULL", "status TEXT NOT NULL",
           "library_skill_id TEXT", "source_path TEXT", "target_path TEXT", "source_hash TEXT", "target_hash TEXT",
           "snapshot_path TEXT", "conflict_reason TEXT", "resolution_json TEXT", "last_error TEXT",
           "created_at TEXT NOT NULL " + kDefaultNow, "updated_at TEXT NOT NULL " + kDefaultNow},
          {"pk (id)", "c idx_library_operations_status (status, updated_at)"},
          {"library_skill_id -> library_skills(id) ON DELETE SET NULL"}}},
        {"local_audit_events",
         {{"id TEXT NOT NULL PK1", "operation TEXT NOT NULL", "resource_type TEXT NOT NULL", "resource_id TEXT",
           "result TEXT NOT NULL", "error_code TEXT", "metadata_json TEXT NOT NULL DEFAULT '{}'",
           "created_at TEXT NOT NULL " + kDefaultNow},
          {"pk (id)", "c local_audit_events_created_idx (created_at DESC)"},
          {}}},
        {"local_skill_scan_state", {{"key TEXT NOT NULL PK1", "value TEXT NOT NULL"}, {"pk (key)"}, {}}},
        {"_migrations",
         {{"id INTEGER PK1", "name TEXT NOT NULL", "checksum TEXT NOT NULL DEFAULT ''",
           "applied_at TEXT NOT NULL " + kDefaultNow},
          {"u (name)"},
          {}}},
    };
    return shapes;
}

// Tables kept from earlier designs that nothing reads any more: only their columns matter.
const std::map<std::string, std::vector<std::string>>& legacy_tables() {
    // Column names in table order, without types, defaults or keys. A table belongs either here or
    // in live_tables(): a name in both would be listed twice and break the comparison of table
    // names.
    static const std::map<std::string, std::vector<std::string>> tables = {
        {"devices", {"id", "user_id", "name", "os", "client_version", "last_seen", "revoked_at"}},
        {"agent_tools", {"tool_type", "name", "official_source", "user_skill_dirs", "supported_platforms"}},
        {"agent_tool_packages",
         {"id", "tool_type", "version", "platform", "install_method", "download_url", "checksum", "signature",
          "released_at"}},
        {"tool_installations", {"id", "device_id", "tool_type", "adapter", "version", "config_json", "scan_status"}},
        {"skills", {"id", "user_id", "name", "slug", "description", "visibility", "latest_version_id"}},
        {"skill_versions",
         {"id", "skill_id", "version_no", "base_version_id", "content_hash", "manifest_json", "created_by_device_id",
          "created_at"}},
        {"skill_files", {"version_id", "path", "blob_hash", "size", "mime", "executable"}},
        {"skill_sources", {"id", "skill_id", "source_type", "tool_type", "device_id", "project_id", "relative_path"}},
        {"installations",
         {"id", "skill_id", "device_id", "tool_installation_id", "local_path", "base_version_id", "base_hash",
          "local_hash", "status"}},
        {"projects", {"id", "user_id", "name", "git_remote", "local_identity_hash"}},
        {"project_skill_indexes", {"project_id", "skill_id", "relative_path", "content_hash", "metadata_only"}},
        {"sync_jobs",
         {"id", "device_id", "skill_id", "installation_id", "operation", "status", "error_code", "created_at",
          "updated_at"}},
        {"snapshots", {"id", "installation_id", "content_hash", "local_path", "created_at", "expires_at"}},
        {"ignore_rules", {"id", "scope", "owner_id", "pattern", "rule_type", "enabled"}},
        {"mirror_sets",
         {"id", "user_id", "name", "member_installation_ids", "sync_direction", "delete_propagation", "created_at"}},
        {"follow_sets", {"id", "user_id", "name", "source_installation_id", "target_installation_id", "created_at"}},
        {"local_projects", {"path", "name", "source_kind", "last_scanned_at"}},
        {"local_project_skills", {"project_path", "skill_path", "content_hash", "name", "updated_at"}},
        {"local_sync_jobs",
         {"id", "operation", "resource_id", "payload_json", "status", "attempts", "next_retry_at", "error_code",
          "error_message", "created_at", "updated_at", "owner_user_id", "workspace_id"}},
        {"local_settings", {"key", "value", "updated_at"}},
    };
    return tables;
}

// GoogleTest builds a new fixture for each test, so each one starts from a newly migrated database
// and may leave rows behind without affecting the others.
class FinalSchemaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SQLite keeps this setting per connection and ignores a change inside a transaction, so
        // it is set first. Without enforcement the insert for an unknown skill would be accepted
        // and the delete test would see no cascade.
        exec(db, "PRAGMA foreign_keys=ON;");
        expect_ok(migrations::run_migrations(db), "run_migrations");
    }
    // Declared before db because the database path is built from it. Members are destroyed in
    // reverse order, so the connection goes before the folder object does.
    testsupport::TempHome temp;
    Connection db = open_file(temp.root() / "orvane.db");
};

TEST_F(FinalSchemaTest, HoldsExactlyTheExpectedTablesAndNamedIndexes) {
    // Both maps iterate in name order, but their lists are appended one after the other and
    // sqlite_sequence comes last, so the whole list has to be sorted again before it can equal the
    // query result.
    std::vector<std::string> expected_tables;
    for (const auto& [name, shape] : live_tables()) expected_tables.push_back(name);
    for (const auto& [name, columns] : legacy_tables()) expected_tables.push_back(name);
    expected_tables.push_back("sqlite_sequence");  // the AUTOINCREMENT counter of _migrations
    // std::sort compares bytes, as SQLite does by default in ORDER BY, so both sides agree on
    // where the underscore of _migrations goes: before the lowercase letters.
    std::sort(expected_tables.begin(), expected_tables.end());
    // 12 live tables, 20 legacy tables and sqlite_sequence. The fixed number catches an entry
    // dropped from a map together with its table, which the comparison below would accept.
    EXPECT_EQ(expected_tables.size(), 33u);
    EXPECT_EQ(rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"), expected_tables);

    // Written in byte order, since it is compared as a list: idx_deployment_intents_library comes
    // before idx_deployments_agent because '_' sorts before 's'. A new index has to be inserted at
    // its sorted place.
    const std::vector<std::string> expected_indexes = {
        "idx_deployment_intents_library",
        "idx_deployments_agent",
        "idx_deployments_library",
        "idx_deployments_project",
        "idx_library_operations_status",
        "idx_library_skill_attributions_cloud_skill",
        "idx_library_skill_attributions_owner_cloud",
        "idx_library_skill_tags_slug",
        "idx_library_skills_slug",
        "local_audit_events_created_idx",
        "local_download_snapshots_skill_idx",
    };
    // Indexes that SQLite creates for UNIQUE constraints and primary keys have no SQL text, so the
    // condition keeps just those from CREATE INDEX. The query covers the whole database, so an
    // unexpected index on a legacy table fails here as well.
    EXPECT_EQ(rows(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
              expected_indexes);
    EXPECT_EQ(integer(db, "SELECT count(*) FROM sqlite_master WHERE type NOT IN ('table', 'index')"), 0)
        << "no views or triggers";
}

TEST_F(FinalSchemaTest, LiveTablesHaveTheirColumnsKeysAndIndexes) {
    for (const auto& [table, shape] : live_tables()) {
        // Puts the table name into the messages of the three checks below. They are EXPECT checks,
        // so one run reports the differences of all tables instead of stopping at the first.
        SCOPED_TRACE(table);
        EXPECT_EQ(describe_columns(db, table), shape.columns);
        EXPECT_EQ(describe_indexes(db, table), shape.indexes);
        EXPECT_EQ(describe_foreign_keys(db, table), shape.foreign_keys);
    }
}

TEST_F(FinalSchemaTest, LegacyTablesKeepTheirColumns) {
    // table_info lists the columns in table order, so this notices a moved column as well as a
    // missing or added one. A table that is gone gives an empty list and fails under its own name.
    for (const auto& [table, columns] : legacy_tables())
        EXPECT_EQ(rows(db, "SELECT name FROM pragma_table_info('" + table + "')"), columns) << table;
    // No index is left on the sync job queue once its scheduler was removed.
    EXPECT_EQ(integer(db,
                      "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'local_sync_jobs' "
                      "AND sql IS NOT NULL"),
              0);
}

TEST_F(FinalSchemaTest, ConstraintsRefuseWhatTheRowsMustNotHold) {
    // The rows that the cases collide with. s1 has an agent deployment d1, linked for agent-a, and
    // a project deployment d2, copied into /proj/p. s2 has no deployment, so a case that uses it
    // with a new path meets no UNIQUE rule by accident.
    exec(db, R"(
        INSERT INTO library_skills (id, slug, rel_path, content_hash, manifest_json) VALUES
            ('s1', 'alpha', 'alpha', 'h', '{}'),
            ('s2', 'beta', 'beta', 'h', '{}');
        INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, tool_type, mode, deployed_hash)
            VALUES ('d1', 's1', '/agents/a/alpha', 'agent_global', 'agent-a', 'claude', 'symlink', 'h');
        INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, project_root, mode, deployed_hash)
            VALUES ('d2', 's1', '/proj/p/alpha', 'project', '/proj/p', 'copy', 'h');)");

    // One statement with its expected outcome. For UNIQUE and NOT NULL the error text names the
    // columns, so a refusal by another key does not pass. For CHECK it gives just the kind of
    // constraint, so such a row should break the one rule it is about and be valid otherwise.
    struct Case {
        const char* what;
        const char* sql;
        const char* error;  // nullptr: accepted
    };
    // The order matters, because accepted rows stay for the cases after them. The agent-b
    // deployment takes the id 'x', so later deployments use 'y' and cannot fail on the id. "second
    // primary tag" needs slot 1 filled by the case before it, and "one cloud skill linked twice"
    // needs the link of u1 to c1 from the creator case. In the last case the hashes h1 and h2
    // differ, so the version number is what collides and not the content hash.
    const Case cases[] = {
        {"project deployment as link",
         "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, project_root, mode, deployed_hash) "
         "VALUES ('x', 's2', '/proj/q/beta', 'project', '/proj/q', 'symlink', 'h')",
         "CHECK constraint failed"},
        {"project deployment with an agent instance",
         "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, project_root, mode, deployed_hash) "
         "VALUES ('x', 's2', '/proj/q/beta', 'project', 'agent-a', '/proj/q', 'copy', 'h')",
         "CHECK constraint failed"},
        {"agent deployment without tool type",
         "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, mode, deployed_hash) "
         "VALUES ('x', 's2', '/agents/a/beta', 'agent_global', 'agent-a', 'copy', 'h')",
         "CHECK constraint failed"},
        {"agent deployment with a project root",
         "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, tool_type, project_root, mode, deployed_hash) "
         "VALUES ('x', 's2', '/agents/a/beta', 'agent_global', 'agent-a', 'claude', '/proj/q', 'copy', 'h')",
         "CHECK constraint failed"},
        {"unknown health word",
         "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, tool_type, mode, deployed_hash, health_status) "
         "VALUES ('x', 's2', '/agents/a/beta', 'agent_global', 'agent-a', 'claude', 'copy', 'h', 'broken')",
         "CHECK constraint failed"},
        {"second agent deployment of a skill for one agent instance",
         "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, tool_type, mode, deployed_hash) "
         "VALUES ('x', 's1', '/agents/a2/alpha', 'agent_global', 'agent-a', 'claude', 'copy', 'h')",
         "UNIQUE constraint failed: skill_deployments.library_skill_id, skill_deployments.agent_instance_id"},
        {"same skill for another agent instance",
         "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, tool_type, mode, deployed_hash) "
         "VALUES ('x', 's1', '/agents/b/alpha', 'agent_global', 'agent-b', 'codex', 'copy', 'h')",
         nullptr},
        {"second project deployment of a skill in one project",
         "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, project_root, mode, deployed_hash) "
         "VALUES ('y', 's1', '/proj/p/other/alpha', 'project', '/proj/p', 'copy', 'h')",
         "UNIQUE constraint failed: skill_deployments.library_skill_id, skill_deployments.project_root"},
        {"another skill at an occupied path",
         "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, project_root, mode, deployed_hash) "
         "VALUES ('y', 's2', '/agents/a/alpha', 'project', '/proj/z', 'copy', 'h')",
         "UNIQUE constraint failed: skill_deployments.target_path"},
        {"deployment of an unknown skill",
         "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, project_root, mode, deployed_hash) "
         "VALUES ('y', 'nobody', '/proj/z/n', 'project', '/proj/z', 'copy', 'h')",
         "FOREIGN KEY constraint failed"},
        {"two skills sharing a slug in different groups",
         "INSERT INTO library_skills (id, slug, rel_path, content_hash, manifest_json) VALUES ('s3', 'alpha', 'group/alpha', 'h', '{}')",
         nullptr},
        {"two skills at one relative path",
         "INSERT INTO library_skills (id, slug, rel_path, content_hash, manifest_json) VALUES ('s4', 'other', 'alpha', 'h', '{}')",
         "UNIQUE constraint failed: library_skills.rel_path"},
        {"icon source outside author and custom",
         "INSERT INTO library_skills (id, slug, rel_path, content_hash, manifest_json, icon, icon_source) "
         "VALUES ('s5', 'e', 'e', 'h', '{}', 'x.png', 'auto_system')",
         "CHECK constraint failed"},
        {"library skill without id",
         "INSERT INTO library_skills (slug, rel_path, content_hash, manifest_json) VALUES ('f', 'f', 'h', '{}')",
         "NOT NULL constraint failed: library_skills.id"},
        {"tag slot 0", "INSERT INTO library_skill_tags (library_skill_id, tag_slug, slot) VALUES ('s1', 'dev', 0)",
         "CHECK constraint failed"},
        {"tag slot 5", "INSERT INTO library_skill_tags (library_skill_id, tag_slug, slot) VALUES ('s1', 'dev', 5)",
         "CHECK constraint failed"},
        {"tag slots 1 and 4",
         "INSERT INTO library_skill_tags (library_skill_id, tag_slug, slot) VALUES ('s1', 'dev', 1), ('s1', 'ops', 4)",
         nullptr},
        {"second primary tag",
         "INSERT INTO library_skill_tags (library_skill_id, tag_slug, slot) VALUES ('s1', 'data', 1)",
         "UNIQUE constraint failed: library_skill_tags.library_skill_id, library_skill_tags.slot"},
        {"creator workspace",
         "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, workspace_type, "
         "base_version, base_hash, latest_cloud_version, latest_cloud_hash) VALUES ('s1', 'u1', 'c1', 'w', 'creator', 'v', 'h', 'v', 'h')",
         nullptr},
        {"unknown workspace type",
         "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, workspace_type, "
         "base_version, base_hash, latest_cloud_version, latest_cloud_hash) VALUES ('s2', 'u1', 'c2', 'w', 'org', 'v', 'h', 'v', 'h')",
         "CHECK constraint failed"},
        {"one cloud skill linked twice by one account",
         "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, workspace_type, "
         "base_version, base_hash, latest_cloud_version, latest_cloud_hash) VALUES ('s2', 'u1', 'c1', 'w', 'team', 'v', 'h', 'v', 'h')",
         "UNIQUE constraint failed: library_skill_attributions.owner_user_id, library_skill_attributions.cloud_skill_id"},
        {"one cloud skill linked by another account",
         "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, workspace_type, "
         "base_version, base_hash, latest_cloud_version, latest_cloud_hash) VALUES ('s2', 'u2', 'c1', 'w', 'team', 'v', 'h', 'v', 'h')",
         nullptr},
        {"journal status outside the list",
         "INSERT INTO library_operations (id, operation_type, phase, status) VALUES ('o1', 'ingest', 'started', 'running')",
         "CHECK constraint failed"},
        {"audit result outside the list",
         "INSERT INTO local_audit_events (id, operation, resource_type, result) VALUES ('a1', 'adopt', 'library_skill', 'ok')",
         "CHECK constraint failed"},
        {"snapshot status outside the list",
         "INSERT INTO local_download_snapshots (id, skill_path, snapshot_path, previous_cloud_skill_id, previous_version_id, "
         "previous_content_hash, installed_version_id, installed_content_hash, status) VALUES ('n1', 'p', 'q', 'c', 'v', 'h', 'v', 'h', 'gone')",
         "CHECK constraint failed"},
        {"intent mode outside the list",
         "INSERT INTO deployment_intents (device_key, owner_user_id, target_path, library_skill_id, agent_instance_id, tool_type, mode) "
         "VALUES ('dev', 'u1', '/agents/a/alpha', 's2', 'agent-a', 'claude', 'junction')",
         "CHECK constraint failed"},
        {"one local version number twice",
         "INSERT INTO local_skill_versions (id, skill_path, version_no, content_hash, manifest_json) "
         "VALUES ('v1', '/p', '1.0.0', 'h1', '{}'), ('v2', '/p', '1.0.0', 'h2', '{}')",
         "UNIQUE constraint failed: local_skill_versions.skill_path, local_skill_versions.version_no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused statement leaves nothing behind, even when it inserts several rows: SQLite
        // undoes the whole statement when a constraint fails. That is why refused cases can share
        // an id.
        auto r = db.execute_batch(c.sql);
        if (!c.error) {
            EXPECT_TRUE(r) << r.error().to_string();
        } else {
            // ASSERT, since a result without an error has none to read below. It ends the whole
            // test, so the cases after a wrongly accepted one do not run.
            ASSERT_FALSE(r);
            // Compared as a prefix, because SQLite adds the name or the expression of the
            // constraint after "CHECK constraint failed".
            EXPECT_TRUE(r.error().message.starts_with(c.error)) << r.error().message;
        }
    }
}

// Covers the three ways a dependent row can react to the delete: removed by CASCADE, kept with a
// cleared reference by SET NULL, and left unchanged where no foreign key is declared.
TEST_F(FinalSchemaTest, DeletingALibrarySkillCascadesAsDeclared) {
    // One row for s1 in each of five tables, then the delete. The rows also satisfy the CHECK and
    // UNIQUE rules of their tables; a refused insert would leave nothing for the cascade to act
    // on.
    exec(db, R"(
        INSERT INTO library_skills (id, slug, rel_path, content_hash, manifest_json) VALUES ('s1', 'alpha', 'alpha', 'h', '{}');
        INSERT INTO library_skill_tags (library_skill_id, tag_slug, slot) VALUES ('s1', 'dev', 1);
        INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, workspace_type,
            base_version, base_hash, latest_cloud_version, latest_cloud_hash) VALUES ('s1', 'u1', 'c1', 'w', 'personal', 'v', 'h', 'v', 'h');
        INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, tool_type, mode, deployed_hash)
            VALUES ('d1', 's1', '/agents/a/alpha', 'agent_global', 'agent-a', 'claude', 'copy', 'h');
        INSERT INTO deployment_intents (device_key, owner_user_id, target_path, library_skill_id, agent_instance_id, tool_type, mode)
            VALUES ('dev', 'u1', '/agents/b/alpha', 's1', 'agent-b', 'codex', 'symlink');
        INSERT INTO library_operations (id, operation_type, phase, status, library_skill_id) VALUES ('o1', 'ingest', 'completed', 'completed', 's1');
        DELETE FROM library_skills WHERE id = 's1';)");

    // The counts need no WHERE clause, because the database was new and holds no rows in these
    // tables but the ones inserted above.
    EXPECT_EQ(integer(db, "SELECT count(*) FROM library_skill_tags"), 0);
    EXPECT_EQ(integer(db, "SELECT count(*) FROM skill_deployments"), 0);
    EXPECT_EQ(integer(db, "SELECT count(*) FROM deployment_intents"), 0);
    // The journal row must outlive the skill it describes. SET NULL can do this because
    // library_skill_id is nullable in library_operations; the "NULL" after the bar is how rows()
    // writes the cleared reference.
    EXPECT_EQ(rows(db, "SELECT id, library_skill_id FROM library_operations"), std::vector<std::string>{"o1|NULL"});
    // Attributions have no reference: the statement that deletes a skill removes them itself.
    EXPECT_EQ(integer(db, "SELECT count(*) FROM library_skill_attributions"), 1);
}

}  // namespace
}  // namespace dbtest
