// Deployment tests: a home with two agents (codex, claude), a library with skills written the
// way an ingest leaves them, a project folder, and helpers for rows, links and file-step faults.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/deployments/deployment_support.hpp"
#include "backend/platform/fs.hpp"
#include "backend/records/json/codec.hpp"
#include "backend/sync/manifest.hpp"
#include "tests/library/ingest_fixture.hpp"
#include "tests/support/compute_pool.hpp"

namespace deploytest {

using namespace libtest;
namespace db = orvane_lib::db;
namespace records = orvane_lib::records;
namespace engine = orvane_lib::library;
namespace pfs = orvane_lib::platform::fs;

// File steps whose directory symbolic link always fails, as on a system without link rights.
struct NoSymlinks : pfs::FsSteps {
    // Replaces just the directory link step; the other steps are inherited from FsSteps. The text
    // matters, because a deployment that falls back to a copy stores it in the row's fallback
    // reason.
    std::expected<void, std::string> create_dir_symlink(const stdfs::path&, const stdfs::path&) const override {
        return std::unexpected(std::string("Operation not permitted (os error 1)"));
    }
};

// File steps whose renames fail once their name contains `needle`.
struct FailingRename : pfs::FsSteps {
    explicit FailingRename(std::string n) : needle(std::move(n)) {}
    // Looks for the needle in the full text of both paths, so one needle stops a move into a name
    // as well as the move back out of it. A needle that also occurs in the home's own path, or an
    // empty one, makes every rename fail. The failure comes before the disk is touched.
    pfs::FsResult<void> rename_noreplace(const stdfs::path& from, const stdfs::path& to) const override {
        if (to.string().find(needle) != std::string::npos || from.string().find(needle) != std::string::npos)
            return std::unexpected(std::make_error_code(std::errc::permission_denied));
        return pfs::FsSteps::rename_noreplace(from, to);
    }
    std::string needle;
};

// Adds a second agent and a project to the library fixture. The helpers that insert rows do not
// touch the targets on disk, so a test can make the records and the files disagree on purpose.
class DeployTest : public LibraryTest {
protected:
    // The base must run first: home_ is needed right below, and the agent it sets up has to hold
    // index 0 before claude is appended at index 1. A derived fixture that overrides SetUp has to
    // call this one before using these members.
    void SetUp() override {
        LibraryTest::SetUp();
        claude_skills_ = home_ / ".claude" / "skills";
        stdfs::create_directories(claude_skills_);
        agents_.push_back(agent("claude-code:" + (home_ / ".claude").string(), "claude-code", {claude_skills_}));
        project_ = home_ / "project";
        stdfs::create_directories(project_);
    }

    static desktop::ThreadPool& pool() { return testsupport::compute_pool(); }
    // Agents are found by position, so these two accessors depend on the order in which SetUp
    // fills agents_.
    const std::string& codex_id() const { return agents_[0].instance_id; }
    const std::string& claude_id() const { return agents_[1].instance_id; }

    // Digest of a folder as it stands now, computed the same way as for library rows, so the two
    // can be compared. On failure the test is marked failed and an empty string comes back,
    // letting the caller run on.
    std::string hash_of(const stdfs::path& folder) {
        auto m = orvane_lib::sync::build_skill_manifest(folder, pool());
        EXPECT_TRUE(m) << m.error();
        return m ? m->content_hash : std::string();
    }

    // A library folder at `rel_path` holding SKILL.md, and its row with the folder's digest.
    records::LibrarySkillRecord library_skill(const std::string& id, const std::string& rel_path,
                                              const std::string& slug, std::string_view body = "body\n") {
        const auto folder = library_root_ / rel_path;
        write(folder / "SKILL.md", fmt::format("---\nname: {}\nslug: {}\n---\n{}", id, slug, body));
        // Built after SKILL.md is written, so the digest covers its front matter and body. Since
        // id and slug are part of that text, two skills with the same body still get different
        // hashes.
        auto manifest = orvane_lib::sync::build_skill_manifest(folder, pool());
        EXPECT_TRUE(manifest);
        records::LibrarySkillRecord r;
        r.id = id;
        r.slug = slug;
        r.rel_path = rel_path;
        r.title = id;
        // A failed manifest has already failed the test above; the placeholders merely let the row
        // be filled in without reading an empty result.
        r.content_hash = manifest ? manifest->content_hash : "";
        r.manifest_json = manifest ? records::json::to_json(*manifest) : "{}";
        r.icon_tone = 3;
        r.created_at = {"2025-01-01T00:00:00+00:00"};
        r.updated_at = {"2025-01-01T00:00:00+00:00"};
        auto inserted = db::insert_library_skill(db(), r);
        EXPECT_TRUE(inserted) << inserted.error().to_string();
        return r;
    }

    records::SkillDeploymentRecord row(const std::string& id, const std::string& skill_id, const stdfs::path& target,
                                       records::DeploymentMode mode, const std::string& deployed_hash,
                                       std::optional<std::string> instance = std::nullopt) {
        // Rows without a named instance get one of their own: a skill has one row per instance.
        records::SkillDeploymentRecord d;
        // Just the row is written. The target may be absent, a link or a folder, and the hash is
        // whatever the caller claims, which is how tests stage missing links and edited copies.
        d.id = id;
        d.library_skill_id = skill_id;
        d.target_path = target.string();
        d.scope = records::DeploymentScope::AgentGlobal;
        d.agent_instance_id = instance ? *instance : "agent-" + id;
        d.tool_type = "codex";
        d.mode = mode;
        d.deployed_hash = deployed_hash;
        d.health_status = records::DeploymentHealth::Ok;
        // The counter goes into the seconds: the first row gets 00:00:01, the next 00:00:02, so
        // rows have distinct, rising times. It is shared with project_row, and the timestamp stays
        // valid for up to 59 rows per test.
        d.last_checked_at = d.created_at = d.updated_at = fmt::format("2025-01-01T00:00:{:02}+00:00", ++counter_);
        auto inserted = db::insert_skill_deployment(db(), d);
        EXPECT_TRUE(inserted) << inserted.error().to_string();
        return d;
    }
    records::SkillDeploymentRecord project_row(const std::string& id, const std::string& skill_id,
                                               const stdfs::path& project, const stdfs::path& target,
                                               const std::string& deployed_hash) {
        // The project counterpart of row(): the mode is fixed to Copy, and no agent instance or
        // tool type is set, since a project target belongs to no agent.
        records::SkillDeploymentRecord d;
        d.id = id;
        d.library_skill_id = skill_id;
        d.target_path = target.string();
        d.scope = records::DeploymentScope::Project;
        // The project's id and its root are the same text, the folder's path.
        d.project_id = d.project_root = project.string();
        d.mode = records::DeploymentMode::Copy;
        d.deployed_hash = deployed_hash;
        d.health_status = records::DeploymentHealth::Ok;
        d.last_checked_at = d.created_at = d.updated_at = fmt::format("2025-01-01T00:00:{:02}+00:00", ++counter_);
        auto inserted = db::insert_skill_deployment(db(), d);
        EXPECT_TRUE(inserted) << inserted.error().to_string();
        return d;
    }

    // Records an account as an owner of the skill. Calling it for several owners of one skill
    // gives several accounts that may need an intent when that skill is replaced.
    void attribute(const std::string& skill_id, const std::string& owner) {
        exec(
            fmt::format("INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, "
                        "workspace_id, workspace_type, base_version, base_hash, latest_cloud_version, "
                        "latest_cloud_hash) VALUES ('{}', '{}', 'c-{}', 'ws1', 'personal', '1', 'h', '1', 'h')",
                        skill_id, owner, skill_id));
    }

    // "health|mode|deployed_hash|fallback" of a deployment row, or "none".
    std::string row_state(const std::string& id) {
        // In SQL, joining text with NULL gives NULL. The inner IFNULL therefore keeps a row
        // without a fallback reason from turning into NULL and being reported as "none"; such a
        // row reads "ok|symlink|<hash>|" with nothing after the last bar. The outer one covers the
        // missing row.
        return text(fmt::format("SELECT IFNULL((SELECT health_status || '|' || mode || '|' || deployed_hash || '|' || "
                                "IFNULL(fallback_reason, '') FROM skill_deployments WHERE id = '{}'), 'none')",
                                id))
            .value_or("<error>");
    }

    // Returns the stored target without resolving it, so dangling links can be read too. The check
    // comes first because read_symlink throws on anything that is not a link.
    static std::string link_of(const stdfs::path& p) {
        return stdfs::is_symlink(p) ? stdfs::read_symlink(p).string() : std::string("<no link>");
    }

    stdfs::path claude_skills_;
    stdfs::path project_;
    // Number of rows inserted so far by row() and project_row(), used for their timestamps.
    int counter_ = 0;
};

}  // namespace deploytest
