// What a start does to the spaces: a space copy whose folder was deleted by hand while a link
// deployment pointed at it is forgotten (its dangling link goes, and the log says so); a space
// folder that no row records is left for the claims reconcile, whatever it holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "backend/db/open_database.hpp"
#include "backend/lib/builder.hpp"
#include "backend/records/json/value.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;

// Runs start-up against library folders and database rows that disagree, in both directions. The
// first test has a row without its folder and expects the row, its attribution, its deployment and
// the link to go. The second has folders without rows: it lets one host ingest a skill, adds
// folders by hand, starts a second host over the same home and finds them unchanged. Rows for
// those folders appear only once the reconcile command is invoked. Each test reads the outcome
// back through a database connection of its own.
TEST(ShellStartUp, ForgetsSpaceCopiesWhoseFoldersVanished) {
    testsupport::TempHome home;
    desktop::log::init({.directory = home.root() / "logs", .console = false});
    const auto library = home.home() / ".agents" / "skills";
    const auto agent = home.home() / ".codex" / "skills";
    // The folder "kept" exists and has a row, so it is the control that must survive; "demo" gets
    // a row but no folder.
    stdfs::create_directories(library / ".spaces" / "ws1" / "kept");
    stdfs::create_directories(agent);
    // A symlink can be created without its target, so this one dangles from the beginning.
    stdfs::create_symlink(library / ".spaces" / "ws1" / "demo", agent / "demo");
    stdfs::create_directories(home.app_data());
    {
        // The block closes this connection before the host opens the same database.
        auto connection = orvane_lib::db::open_database(home.app_data() / "orvane.db");
        ASSERT_TRUE(connection) << connection.error().to_string();
        // Row 'd' has an attribution and a deployment whose target is the link made above, while
        // row 'k' has neither. All the dependent rows should therefore disappear together with
        // 'd'.
        ASSERT_TRUE(connection->execute_batch(
            "INSERT INTO library_skills (id, slug, rel_path, title, content_hash, manifest_json, created_at, "
            "updated_at) VALUES ('d', 'demo', '.spaces/ws1/demo', 'Demo', 'h', '{}', 'c', 'u'), "
            "('k', 'kept', '.spaces/ws1/kept', 'Kept', 'h', '{}', 'c', 'u');"
            "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
            "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash) VALUES "
            "('d', 'u1', 'cs1', 'ws1', 'personal', 'v1', 'h', 'v1', 'h');"
            "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, tool_type, "
            "mode, deployed_hash, health_status, last_checked_at, created_at, updated_at) VALUES "
            "('dep', 'd', '" +
            (agent / "demo").string() +
            "', 'agent_global', 'codex:x', 'codex', 'symlink', 'h', "
            "'ok', 'c', 'c', 'u');"));
    }

    desktop::HeadlessHost host;
    ASSERT_TRUE(host.start(orvane_lib::lib::make_builder()));
    // exists() follows links and would be false for a dangling one even if it were still there, so
    // the link itself is tested.
    EXPECT_FALSE(stdfs::is_symlink(agent / "demo"));
    {
        auto connection = orvane_lib::db::open_database(home.app_data() / "orvane.db");
        ASSERT_TRUE(connection);
        // One string carries three results: the ids left, the number of deployments and the number
        // of attributions. "k|0|0" means that only 'k' remains, with nothing attached to it.
        auto rows = connection->query_value<std::string>(
            "SELECT (SELECT group_concat(id) FROM library_skills) || '|' || (SELECT COUNT(*) FROM skill_deployments) "
            "|| '|' || (SELECT COUNT(*) FROM library_skill_attributions)");
        ASSERT_TRUE(rows) << rows.error().to_string();
        EXPECT_EQ(*rows, "k|0|0");
    }
    // The counts match the set-up: 'd' is the one missing entity and agent/demo the one broken
    // link, while 'kept' adds to neither.
    EXPECT_NE(slurp(home.root() / "logs" / "Quillmere.log")
                  .find("[orvane_lib][INFO] reconciled space copies: removed 1 missing entities, 1 broken links"),
              std::string::npos)
        << slurp(home.root() / "logs" / "Quillmere.log");
}

// Parses the arguments from JSON text and waits up to 60 seconds. If the host gives no reply, a
// default one comes back, so callers have to check ok before they use the json.
desktop::Reply call(desktop::HeadlessHost& host, const std::string& command, const std::string& args) {
    desktop::Payload payload;
    payload.body = orvane_lib::records::json::Value::parse(args);
    return host.invoke(command, std::move(payload), "main", std::chrono::seconds(60)).value_or(desktop::Reply{});
}

TEST(ShellStartUp, KeepsSpaceFoldersNoRowRecordsForTheClaims) {
    testsupport::TempHome home;
    desktop::log::init({.directory = {}, .console = false});
    const auto library = home.home() / ".agents" / "skills";
    const auto agent = home.home() / ".codex" / "skills";
    const std::string skill_md = "---\nname: demo\ndescription: A demo\n---\n# Demo\n";
    stdfs::create_directories(agent / "demo");
    // Binary mode keeps each "\n" a single byte on every platform, which matters for the exact
    // comparisons below.
    std::ofstream(agent / "demo" / "SKILL.md", std::ios::binary) << skill_md;
    std::ofstream(agent / "demo" / "notes.md", std::ios::binary) << "notes\n";
    {
        // This host is destroyed at the end of the block, so the second one starts on a database
        // and folders that are no longer in use.
        desktop::HeadlessHost host;
        ASSERT_TRUE(host.start(orvane_lib::lib::make_builder()));
        // Ingesting into ws1 creates .spaces/ws1/demo, the source of the copies made below, and
        // its library row.
        auto reply = call(host, "ingest_skill_into_library",
                          R"({"paths":[")" + (agent / "demo").string() + R"("],"workspaceId":"ws1"})");
        ASSERT_TRUE(reply.ok) << reply.error_text();
    }
    // Put there by hand or by another device's sync: an empty folder, a copy of the skill in
    // another workspace, a new folder holding only a copy of its SKILL.md.
    const auto space = library / ".spaces" / "ws2";
    stdfs::create_directories(space / "empty");
    stdfs::copy(library / ".spaces" / "ws1" / "demo", space / "demo", stdfs::copy_options::recursive);
    stdfs::create_directories(space / "fresh");
    // The front matter still says "demo" although the folder is called "fresh", and notes.md is
    // left out.
    stdfs::copy_file(library / ".spaces" / "ws1" / "demo" / "SKILL.md", space / "fresh" / "SKILL.md");

    // Only a second start can show that start-up keeps the folders, since they did not exist
    // during the first.
    desktop::HeadlessHost host;
    ASSERT_TRUE(host.start(orvane_lib::lib::make_builder()));
    EXPECT_TRUE(stdfs::is_directory(space / "empty"));
    EXPECT_EQ(slurp(space / "demo" / "notes.md"), "notes\n");
    EXPECT_EQ(slurp(space / "fresh" / "SKILL.md"), skill_md);

    // The skills list for ws2 is empty, so the rows created come from the folders on disk and not
    // from cloud entries.
    auto reply = call(
        host, "reconcile_library_cloud_claims",
        R"({"ownerUserId":"u1","workspaces":[{"workspaceId":"ws2","workspaceType":"team","skills":[]}]})");
    ASSERT_TRUE(reply.ok) << reply.error_text();
    const auto answer = orvane_lib::records::json::Value::parse(reply.json);
    // The two records are ws2/demo and ws2/fresh; the empty folder gets none.
    EXPECT_EQ(answer["createdRecords"], 2) << reply.json;
    auto connection = orvane_lib::db::open_database(home.app_data() / "orvane.db");
    ASSERT_TRUE(connection);
    // The inner query sorts the paths before they are joined. There are three of them although two
    // were created, because ws1/demo had its row from the ingest.
    EXPECT_EQ(connection
                  ->query_value<std::string>(
                      "SELECT group_concat(rel_path, ',') FROM (SELECT rel_path FROM library_skills ORDER BY rel_path)")
                  .value_or(""),
              ".spaces/ws1/demo,.spaces/ws2/demo,.spaces/ws2/fresh");
    // The reconcile makes no row for the empty folder, but does not delete it either.
    EXPECT_TRUE(stdfs::is_directory(space / "empty"));
}

}  // namespace
