// In-place registration of links into the library: the rows written for a new and for a known
// library folder, what counts as registered already, and every refusal leaving no row behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/ingest/register_library_link.hpp"
#include "tests/db/local_management/db_fixture.hpp"
#include "tests/support/compute_pool.hpp"

namespace orvane_lib::library {
namespace {

namespace stdfs = std::filesystem;

// Parent folders are made first because an ofstream doesn't create them. The stream is a
// temporary, so the file is flushed and closed by the end of the statement, before the code under
// test looks at it.
void write(const stdfs::path& file, std::string_view text) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Lays out a library root and one agent's skill folder side by side under the same temporary base.
// Tests put folders in the first and links in the second, call reg, then compare whole rows as
// joined strings.
class RegisterLink : public db::testing::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Resolved once here, so the paths built from it hold no links except those a test makes,
        // and can be compared as plain strings with messages and stored rows.
        base = stdfs::canonical(dir());
        root = base / "lib";
        skills = base / "agent/skills";
        stdfs::create_directories(root);
        stdfs::create_directories(skills);
        // The id is built from the agent's folder, and the expected deployment and audit strings
        // repeat it, so it has to be set after base.
        codex.instance_id = "codex:" + (base / "agent").string();
        codex.tool_type = "codex";
        codex.skill_dirs = {skills.string()};
    }
    // The name may contain a slash, as in "group/again", hence the parent folder. The target
    // needn't exist, which the dangling case relies on. Returns the path of the link, not of its
    // target.
    stdfs::path link(std::string_view name, const stdfs::path& target) {
        const auto at = skills / std::string(name);
        stdfs::create_directories(at.parent_path());
        stdfs::create_directory_symlink(target, at);
        return at;
    }
    std::expected<LinkRegistration, std::string> reg(const stdfs::path& at) {
        return register_library_link(db(), root, at, {codex}, testsupport::compute_pool());
    }
    std::string skill_row(std::string_view rel_path) {
        return text(
                   "SELECT slug || '|' || title || '|' || IFNULL(display_name, '-') || '|' || display_style "
                   "FROM library_skills WHERE rel_path = '" +
                   std::string(rel_path) + "'")
            .value_or("<none>");
    }
    std::string deployment_row(const stdfs::path& at) {
        return text(
                   "SELECT library_skill_id || '|' || scope || '|' || agent_instance_id || '|' || tool_type || '|' "
                   "|| mode || '|' || deployed_hash || '|' || health_status FROM skill_deployments "
                   "WHERE target_path = '" +
                   at.string() + "'")
            .value_or("<none>");
    }

    stdfs::path base;
    stdfs::path root;
    stdfs::path skills;
    records::AgentInstance codex;
};

TEST_F(RegisterLink, ANewLibraryFolderGetsItsRowAndTheLinkItsDeployment) {
    write(root / "demo/SKILL.md", "---\nname: Demo\n---\nbody\n");
    const auto at = link("demo", root / "demo");

    const auto first = reg(at);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->slug, "demo");
    EXPECT_TRUE(first->symlink);
    EXPECT_FALSE(first->already_registered);
    EXPECT_EQ(skill_row("demo"), "demo|Demo|-|icon");
    // The hash is read back instead of written out here. Expecting it again in deployed_hash shows
    // that the skill row and its deployment agree.
    const auto hash = text("SELECT content_hash FROM library_skills WHERE id = '" + first->library_skill_id + "'");
    ASSERT_TRUE(hash);
    EXPECT_EQ(deployment_row(at),
              first->library_skill_id + "|agent_global|" + codex.instance_id + "|codex|symlink|" + *hash + "|ok");
    // The metadata is compared as text, so the key order linkPath, newRecord, slug is part of what
    // the test fixes.
    EXPECT_EQ(text("SELECT operation || ' ' || resource_id || ' ' || metadata_json FROM local_audit_events"),
              "library_adopt_library_link " + first->library_skill_id + R"( {"linkPath":")" + at.string() +
                  R"(","newRecord":true,"slug":"demo"})");

    // Registered already: even once the link leads out of the library, nothing more is written.
    stdfs::create_directories(base / "outside");
    // Removing a symlink deletes the link itself and leaves root/demo in place.
    stdfs::remove(at);
    stdfs::create_directory_symlink(base / "outside", at);
    // The fields are id, slug, symlink and already_registered. The same link was refused nowhere
    // although it now points outside, so the existing row is what decides here.
    EXPECT_EQ(reg(at), (LinkRegistration{first->library_skill_id, "demo", true, true}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_audit_events"), 1);
}

TEST_F(RegisterLink, AKnownFolderKeepsItsRowAndOneRowPerAgent) {
    write(root / ".spaces/ws1/known/SKILL.md", "x");
    auto known = skill("k1", "known", ".spaces/ws1/known");
    // This is not a hash of the folder's content. Finding it in the deployment row shows that a
    // known folder's stored hash is used as it stands.
    known.content_hash = "stored-hash";
    ASSERT_TRUE(db::insert_library_skill(db(), known));

    const auto at = link("known", root / ".spaces/ws1/known");
    EXPECT_EQ(reg(at), (LinkRegistration{"k1", "known", true, false}));
    EXPECT_EQ(deployment_row(at), "k1|agent_global|" + codex.instance_id + "|codex|symlink|stored-hash|ok");
    EXPECT_EQ(text("SELECT metadata_json FROM local_audit_events"),
              R"({"linkPath":")" + at.string() + R"(","newRecord":false,"slug":"known"})");

    // A second link of the same agent to the same folder: the agent has its row already.
    const auto second = link("group/again", root / ".spaces/ws1/known");
    // No row exists for this second path, yet the result says already registered: the match is
    // made on skill and agent, not on the link's path.
    EXPECT_EQ(reg(second), (LinkRegistration{"k1", "known", true, true}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 1);
}

TEST_F(RegisterLink, ANewRowTakesAFreeSlug) {
    // Takes the slug "demo" in the database for another rel_path, without any folder on disk. The
    // new folder is also named demo, so its slug moves on to "demo-2".
    ASSERT_TRUE(db::insert_library_skill(db(), skill("other", "demo", ".spaces/ws1/demo")));
    write(root / "group/demo/SKILL.md", "x");
    const auto registered = reg(link("demo", root / "group/demo"));
    ASSERT_TRUE(registered) << registered.error();
    EXPECT_EQ(registered->slug, "demo-2");
    EXPECT_EQ(skill_row("group/demo"), "demo-2|demo-2|-|icon") << "no front matter: the title is the slug";
}

TEST_F(RegisterLink, RefusalsWriteNothing) {
    write(root / "file.md", "x");
    write(root / "bare/readme.md", "no skill file");
    write(root / "odd:name/SKILL.md", "x");
    // The byte 0xff can't occur in UTF-8, so this folder name is valid for a file system that
    // accepts raw bytes but can't be stored as text.
    write(root / "bad\xff/SKILL.md", "x");
    write(base / "outside/SKILL.md", "x");
    write(root / "unowned/SKILL.md", "x");
    stdfs::create_directories(skills / "plain");
    stdfs::create_directories(base / "elsewhere");
    // The target is a proper library skill folder, but the link sits outside every folder in
    // codex.skill_dirs, so it passes the checks on the target and fails later, at the write.
    stdfs::create_directory_symlink(root / "unowned", base / "elsewhere/unowned");

    // The link() calls run while the array is being built, so all links exist before the first reg
    // call. Each needs its own name, since creating a symlink over an existing entry fails.
    const struct {
        stdfs::path at;
        std::string error;
    } cases[] = {
        {skills / "missing",
         "无法读取链接 " + (skills / "missing").string() + ": No such file or directory (os error 2)"},
        {skills / "plain", "登记目标不是目录链接: " + (skills / "plain").string()},
        {link("dangling", base / "gone"), "库内链接指向的目标不可读: No such file or directory (os error 2)"},
        {link("out", base / "outside"), "链接目标不在本地库内，不能原地登记: " + (base / "outside").string()},
        {link("root", root), "链接目标不能是库根目录"},
        {link("file", root / "file.md"), "库内链接目标不是目录: " + (root / "file.md").string()},
        {link("bare", root / "bare"), "库内技能实体缺少 SKILL.md: " + (root / "bare").string()},
        {link("odd", root / "odd:name"), "库内链接目标路径无法登记: 非法 rel_path: odd:name"},
        {link("bad", root / "bad\xff"), "库内链接目标目录名无效"},
    };
    for (const auto& c : cases) EXPECT_EQ(reg(c.at).error(), c.error) << c.at;

    // No agent owns the link's folder: the table refuses the row and the new library row goes too.
    const auto unowned = reg(base / "elsewhere/unowned");
    ASSERT_FALSE(unowned);
    // Only the start is compared, because SQLite appends the text of the failed constraint.
    EXPECT_TRUE(unowned.error().starts_with("库内链接登记失败: sqlite error: CHECK constraint failed"))
        << unowned.error();

    // These counts cover the table of cases and the unowned link together, so one leftover row
    // from any of them fails the test.
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_audit_events"), 0);
}

TEST_F(RegisterLink, AFailedWriteRollsBackTheWholeRegistration) {
    write(root / "demo/SKILL.md", "x");
    const auto at = link("demo", root / "demo");
    // RAISE(ABORT) undoes just the failing statement. An empty library_skills afterwards therefore
    // means the registration rolled back its earlier insert itself.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON skill_deployments BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    EXPECT_EQ(reg(at).error(), "库内链接登记失败: sqlite error: disk says no");
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 0);

    // Another skill's row at the link's path is replaced by the registration.
    exec("DROP TRIGGER refuse");
    ASSERT_TRUE(db::insert_library_skill(db(), skill("old", "old", "old")));
    ASSERT_TRUE(db::insert_library_skill(db(), skill("k1", "demo", "demo")));
    // The old row differs from the expected one in skill, agent, mode and hash, so a partial
    // update of it would show in the comparison below.
    exec(
        "INSERT INTO skill_deployments (id, library_skill_id, target_path, scope, agent_instance_id, tool_type, "
        "mode, deployed_hash) VALUES ('d-old', 'old', '" +
        at.string() + "', 'agent_global', 'codex:x', 'codex', 'copy', 'h')");
    // Goes straight to the commit step with the id, slug and hash given as arguments. The skill k1
    // has its row already, so only the deployment is missing.
    const auto committed = commit_library_link_registration(db(), at, {codex}, "k1", "demo", "hash-k1", std::nullopt);
    ASSERT_TRUE(committed) << committed.error();
    EXPECT_EQ(deployment_row(at), "k1|agent_global|" + codex.instance_id + "|codex|symlink|hash-k1|ok");
    // One row in total means the old deployment is gone, not kept beside the new one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments"), 1);
}

}  // namespace
}  // namespace orvane_lib::library
