// A space copy whose folder was deleted by hand while a link deployment pointed at it: the next
// start forgets it, removes the dangling link, and says so in the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "backend/db/open_database.hpp"
#include "backend/lib/builder.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;

std::string slurp(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ShellStartUp, ForgetsSpaceCopiesWhoseFoldersVanished) {
    testsupport::TempHome home;
    desktop::log::init({.directory = home.root() / "logs", .console = false});
    const auto library = home.home() / ".agents" / "skills";
    const auto agent = home.home() / ".codex" / "skills";
    stdfs::create_directories(library / ".spaces" / "ws1" / "kept");
    stdfs::create_directories(agent);
    stdfs::create_symlink(library / ".spaces" / "ws1" / "demo", agent / "demo");
    stdfs::create_directories(home.app_data());
    {
        auto connection = orvane_lib::db::open_database(home.app_data() / "orvane.db");
        ASSERT_TRUE(connection) << connection.error().to_string();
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
    EXPECT_FALSE(stdfs::is_symlink(agent / "demo"));
    {
        auto connection = orvane_lib::db::open_database(home.app_data() / "orvane.db");
        ASSERT_TRUE(connection);
        auto rows = connection->query_value<std::string>(
            "SELECT (SELECT group_concat(id) FROM library_skills) || '|' || (SELECT COUNT(*) FROM skill_deployments) "
            "|| '|' || (SELECT COUNT(*) FROM library_skill_attributions)");
        ASSERT_TRUE(rows) << rows.error().to_string();
        EXPECT_EQ(*rows, "k|0|0");
    }
    EXPECT_NE(slurp(home.root() / "logs" / "Quillmere.log")
                  .find("[orvane_lib][INFO] reconciled space copies: removed 1 missing entities, 1 broken links"),
              std::string::npos)
        << slurp(home.root() / "logs" / "Quillmere.log");
}

}  // namespace
