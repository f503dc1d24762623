// A library on disk with its database: a migrated database file, a library root in a temporary
// home, and helpers that write skill folders, library rows and deployment rows the way the
// application would leave them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "backend/db/connection.hpp"
#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/migrations/migrations.hpp"
#include "backend/sync/manifest.hpp"
#include "tests/support/compute_pool.hpp"
#include "tests/sync/folder_fixture.hpp"

namespace librarytest {

using namespace folders_test;
namespace db = orvane_lib::db;
namespace records = orvane_lib::records;

// Sets up a real database file and an empty library root under the temporary home of FolderTest,
// so library code runs against rows and folders that agree. SetUp opens the connection and
// migrates it before a test body starts, and the helpers that touch the database go through c().
// add_skill writes a folder and its row together; deployment and project only build records, which
// reach the database through insert. text, count and exec take raw SQL for checks and for states
// set by hand.
class LibraryTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        root_ = at("home/.agents/skills");
        stdfs::create_directories(root_);
        auto opened = db::Connection::open(at("orvane.db"));
        ASSERT_TRUE(opened) << opened.error().to_string();
        connection_.emplace(std::move(*opened));
        // SQLite enforces foreign keys per connection, and the switch does nothing inside an open
        // transaction, so it is set right after opening and before the migrations run.
        ASSERT_TRUE(c().execute_batch("PRAGMA foreign_keys=ON;"));
        auto migrated = db::migrations::run_migrations(c());
        ASSERT_TRUE(migrated) << migrated.error().to_string();
    }
    void TearDown() override {
        // The database file lies in the base fixture's folder, so the connection closes before the
        // base tears down.
        connection_.reset();
        FolderTest::TearDown();
    }

    // Dereferences without a check, so it is valid only between the emplace in SetUp and the reset
    // in TearDown.
    db::Connection& c() { return *connection_; }
    const stdfs::path& root() const { return root_; }
    static desktop::ThreadPool& pool() { return testsupport::compute_pool(); }

    static std::string skill_md(std::string_view name, std::string_view body = "body\n") {
        return fmt::format("---\nname: {}\n---\n{}", name, body);
    }

    // A failed manifest marks the test as failed and yields an empty string, so the caller carries
    // on.
    std::string hash_of(const stdfs::path& folder) {
        auto m = orvane_lib::sync::build_skill_manifest(folder, pool());
        EXPECT_TRUE(m) << m.error();
        return m ? m->content_hash : std::string();
    }

    // A library folder at `rel_path` holding SKILL.md and its row, stamped `created_at` so that
    // listings come in a known order.
    records::LibrarySkillRecord add_skill(const std::string& id, const std::string& rel_path,
                                          std::string_view body = "body\n",
                                          std::string created_at = "2025-01-01 00:00:00") {
        // The folder is written first because the row's hash and manifest are computed from what
        // is on disk.
        const auto folder = root_ / rel_path;
        write(folder / "SKILL.md", skill_md(id, body));
        auto manifest = orvane_lib::sync::build_skill_manifest(folder, pool());
        EXPECT_TRUE(manifest);
        records::LibrarySkillRecord r;
        r.id = id;
        // The slug is the last path component: ".spaces/ws1/demo" gives "demo", whatever the id
        // is.
        r.slug = stdfs::path(rel_path).filename().string();
        r.rel_path = rel_path;
        r.title = id;
        r.content_hash = manifest ? manifest->content_hash : "";
        r.manifest_json = manifest ? orvane_lib::records::json::to_json(*manifest) : "{}";
        r.icon_tone = 3;
        r.created_at = {created_at};
        r.updated_at = {created_at};
        EXPECT_TRUE(db::insert_library_skill(c(), r));
        return r;
    }

    // Nothing is stored here; the caller may still change the record before passing it to insert.
    records::SkillDeploymentRecord deployment(const std::string& id, const std::string& skill_id,
                                              const stdfs::path& target, records::DeploymentMode mode,
                                              std::string deployed_hash) {
        records::SkillDeploymentRecord d;
        d.id = id;
        d.library_skill_id = skill_id;
        d.target_path = target.string();
        d.scope = records::DeploymentScope::AgentGlobal;
        d.agent_instance_id = "agent-" + id;
        d.tool_type = "codex";
        d.mode = mode;
        d.deployed_hash = std::move(deployed_hash);
        d.health_status = records::DeploymentHealth::Ok;
        d.last_checked_at = "2025-01-01 00:00:00";
        // Each call is one second later than the last, so rows have a known order: counter 0 gives
        // 00:00:00 and 75 gives 00:01:15. Minutes stay in range up to counter 3599.
        d.created_at = fmt::format("2025-01-01 00:{:02}:{:02}", counter_ / 60, counter_ % 60);
        ++counter_;
        d.updated_at = "2025-01-01 00:00:00";
        return d;
    }
    static void copy_folder(const stdfs::path& from, const stdfs::path& to) {
        stdfs::create_directories(to.parent_path());
        stdfs::copy(from, to, stdfs::copy_options::recursive);
    }
    // A fatal assertion leaves only this helper, so the test body goes on after a failed insert.
    void insert(const records::SkillDeploymentRecord& d) {
        auto r = db::insert_skill_deployment(c(), d);
        ASSERT_TRUE(r) << r.error().to_string();
    }
    // Works on its own copy: the scope changes, the agent fields are cleared and the project root
    // takes their place.
    records::SkillDeploymentRecord project(records::SkillDeploymentRecord d, const stdfs::path& project_root) {
        d.scope = records::DeploymentScope::Project;
        d.agent_instance_id.reset();
        d.tool_type.reset();
        d.project_root = project_root.string();
        return d;
    }

    // No row, a NULL value and a failed query all come back as nullopt; only the failed query also
    // fails the test.
    std::optional<std::string> text(std::string_view sql) {
        auto v = c().query_optional_value<std::optional<std::string>>(sql);
        EXPECT_TRUE(v) << v.error().to_string() << "\n" << sql;
        return v && *v ? **v : std::nullopt;
    }
    std::int64_t count(std::string_view sql) {
        auto v = c().query_value<std::int64_t>(sql);
        EXPECT_TRUE(v) << v.error().to_string();
        // A COUNT cannot be negative, so -1 never passes for a real result.
        return v ? *v : -1;
    }
    void exec(std::string_view sql) {
        auto r = c().execute_batch(sql);
        ASSERT_TRUE(r) << r.error().to_string() << "\n" << sql;
    }

private:
    stdfs::path root_;
    std::optional<db::Connection> connection_;
    // GoogleTest builds a new fixture object for each test, so the numbering restarts at 0.
    int counter_ = 0;
};

}  // namespace librarytest
