// The start-up settlement of removal backups against the database: deleted without an owner,
// moved back into an empty place, kept otherwise, and never followed through a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "backend/db/local_management/deployments_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/recovery/orphaned_backups.hpp"
#include "tests/db/local_management/db_fixture.hpp"
#include "tests/sync/folder_fixture.hpp"

namespace orvane_lib::library {
namespace {

namespace stdfs = std::filesystem;
using folders_test::err;
using folders_test::ScriptedSteps;

// Runs clean_orphaned_library_backups on real folders and a real database, and checks both the
// count it returns and what is left on disk. A test first inserts the rows that own a place, then
// writes backup entries whose names end in that place's name, then calls clean. Library backups
// sit in one folder beside the library root and are matched to skill rows; uninstall backups sit
// in an agent's skill folder and are matched to deployment rows. The count covers entries deleted
// or moved back, not those kept.
constexpr std::string_view kUuid = "00000000-0000-4000-8000-000000000000";

// The name is prefix, uuid, dash, then the place's name, so "ghost" ends in "-ghost". The uuid is
// the same for every backup, so two backups of one name in one folder would share a path.
std::string library_backup(std::string_view name) {
    return std::string(kLibraryRemoveBackupPrefix) + std::string(kUuid) + "-" + std::string(name);
}
std::string uninstall_backup(std::string_view name) {
    return std::string(kUninstallBackupPrefix) + std::string(kUuid) + "-" + std::string(name);
}

// Parent folders are made as needed and an existing file is replaced. The temporary stream closes
// at the end of the statement, so the text is on disk before the clean-up looks.
void write(const stdfs::path& file, std::string_view text) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A missing file reads as an empty string, so comparing with non-empty text also proves that the
// file exists.
std::string read(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Looks at the entry itself, so a link whose target is gone still counts as present. An error
// while looking reads as absent.
bool exists_no_follow(const stdfs::path& p) {
    std::error_code ec;
    return stdfs::exists(stdfs::symlink_status(p, ec));
}

class OrphanedBackups : public db::testing::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Resolves links in the temporary path, so paths stored as text in rows and paths built
        // from base share one spelling.
        base = stdfs::canonical(dir());
        root = base / "home/.agents/skills";
        // A sibling of the skills folder, not a child, so backups never lie inside the library
        // root.
        backups = base / "home/.agents/.orvane-backups";
        stdfs::create_directories(root);
        stdfs::create_directories(backups);
    }
    // Adds only the row and no folder, so the recorded place stays empty unless the test fills it.
    // The slug is the part after the last slash: ".spaces/ws1/spaced" gives "spaced", and a path
    // without a slash is used whole.
    void insert_skill(const std::string& id, const std::string& rel_path) {
        const auto slash = rel_path.rfind('/');
        auto done = db::insert_library_skill(
            db(), skill(id, slash == std::string::npos ? rel_path : rel_path.substr(slash + 1), rel_path));
        ASSERT_TRUE(done) << done.error().to_string();
    }
    // The skill row has to be inserted first, since this row refers to it. The id comes from the
    // target's last component, so targets in one test need different names.
    void insert_deployment(const std::string& skill_id, const stdfs::path& target, const std::string& agent_id) {
        records::SkillDeploymentRecord row;
        row.id = "dep-" + target.filename().string();
        row.library_skill_id = skill_id;
        row.target_path = target.string();
        row.scope = records::DeploymentScope::AgentGlobal;
        row.agent_instance_id = agent_id;
        row.tool_type = "codex";
        row.mode = records::DeploymentMode::Copy;
        // A made-up hash that matches no content; the tests expect a backup to return to its place
        // all the same.
        row.deployed_hash = "h";
        auto done = db::insert_skill_deployment(db(), row);
        ASSERT_TRUE(done) << done.error().to_string();
    }
    // With no agents given, only library backups are in play. Passing other steps lets a test make
    // the file operations fail.
    std::expected<std::size_t, std::string> clean(const std::vector<records::AgentInstance>& agents = {},
                                                  const platform::fs::FsSteps& steps = platform::fs::real_fs_steps()) {
        return clean_orphaned_library_backups(db(), root, agents, steps);
    }

    stdfs::path base;
    stdfs::path root;
    stdfs::path backups;
};

// Four outcomes are covered: no owner, one owner with an empty place, one owner with a taken
// place, and two owners.
TEST_F(OrphanedBackups, LibraryBackupsAreSettledByTheRowWhoseRelPathEndsInTheirName) {
    insert_skill("top", "restored");
    insert_skill("space", ".spaces/ws1/spaced");
    insert_skill("present", "present");
    insert_skill("twin-a", ".spaces/ws1/twin");
    insert_skill("twin-b", ".spaces/ws2/twin");
    // The only recorded place that exists on disk, which is what keeps the backup named "present"
    // from moving back.
    stdfs::create_directories(root / "present");
    // A row whose slug matches but whose rel_path ends elsewhere owns nothing.
    auto wrong = skill("slug-only", "ghost", "other-folder");
    ASSERT_TRUE(db::insert_library_skill(db(), wrong));

    write(backups / library_backup("ghost") / "SKILL.md", "gone");
    write(backups / library_backup("restored") / "SKILL.md", "back");
    write(backups / library_backup("spaced") / "SKILL.md", "space copy");
    write(backups / library_backup("present") / "SKILL.md", "kept: the place is taken");
    write(backups / library_backup("twin") / "SKILL.md", "kept: two owners");
    // A backup that is a plain file is deleted like a folder when no row owns it.
    write(backups / library_backup("file-ghost"), "a file");
    // Not a library backup, or cut inside a character: left alone.
    write(backups / (std::string(kLibraryRemoveBackupPrefix) + std::string(kUuid) + "-") / "x", "60 bytes");
    // The two bytes of the accented letter follow the uuid where the dash belongs, so skipping one
    // byte there would land in the middle of a character.
    write(backups /
              (std::string(kLibraryRemoveBackupPrefix) + std::string(kUuid) +
               "\xc3\xa9"
               "ghost") /
              "x",
          "é");
    write(backups / (".orvane-copy-backup-" + std::string(kUuid) + "-ghost") / "x", "copy backup");

    // Two deleted (ghost, file-ghost) and two moved back (restored, spaced) make 4. The result
    // compares equal only when it holds a value, so this also shows that no error came back.
    EXPECT_EQ(clean(), 4u);
    EXPECT_FALSE(exists_no_follow(backups / library_backup("ghost")));
    EXPECT_FALSE(exists_no_follow(backups / library_backup("file-ghost")));
    EXPECT_EQ(read(root / "restored/SKILL.md"), "back");
    EXPECT_EQ(read(root / ".spaces/ws1/spaced/SKILL.md"), "space copy");
    EXPECT_FALSE(exists_no_follow(root / "spaced")) << "never the guessed <root>/<slug>";
    EXPECT_TRUE(exists_no_follow(backups / library_backup("present")));
    EXPECT_TRUE(exists_no_follow(backups / library_backup("twin")));
    EXPECT_FALSE(exists_no_follow(root / ".spaces/ws2/twin"));
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(backups)) ++left;
    // The five left are present, twin, the entry with no name after the dash, the one with the
    // accented letter and the copy backup.
    EXPECT_EQ(left, 5u);

    EXPECT_EQ(clean(), 0u) << "a second start finds nothing more to settle";
}

TEST_F(OrphanedBackups, ALinkBackupIsDeletedAsTheLinkAndAMissingFolderIsNoError) {
    write(base / "outside/keep.md", "outside");
    // The link has no owner, so it goes; following it during deletion would take keep.md with it.
    stdfs::create_directory_symlink(base / "outside", backups / library_backup("linked"));
    EXPECT_EQ(clean(), 1u);
    EXPECT_FALSE(exists_no_follow(backups / library_backup("linked")));
    EXPECT_EQ(read(base / "outside/keep.md"), "outside");

    // Now both the backups folder and the agent's skill folder are missing, and the result is
    // still a count of 0, not an error.
    stdfs::remove_all(backups);
    records::AgentInstance unreadable;
    unreadable.instance_id = "codex:x";
    unreadable.skill_dirs = {(base / "no-such-folder").string()};
    EXPECT_EQ(clean({unreadable}), 0u);
}

TEST_F(OrphanedBackups, UninstallBackupsAreSettledByTheDeploymentAtTheirPlace) {
    const auto skills = base / "home/.codex/skills";
    records::AgentInstance codex;
    codex.instance_id = "codex:" + (base / "home/.codex").string();
    codex.tool_type = "codex";
    codex.skill_dirs = {skills.string()};
    insert_skill("s1", "s1");
    insert_skill("s2", "s2");
    insert_deployment("s1", skills / "back", codex.instance_id);
    // The row belongs to an agent that is not passed to clean, yet its backup is kept: the owner
    // is found by the place, not by the agent.
    insert_deployment("s2", skills / "taken", codex.instance_id + "-2");
    write(skills / uninstall_backup("gone") / "SKILL.md", "gone");
    write(skills / uninstall_backup("back") / "SKILL.md", "back");
    write(skills / uninstall_backup("taken") / "SKILL.md", "kept");
    write(skills / "taken/SKILL.md", "occupant");
    write(skills / (std::string(kUninstallBackupPrefix) + std::string(kUuid) + "-") / "x", "55 bytes");

    // "gone" has no row and is deleted, "back" has a row and an empty place and is moved, which
    // makes 2. "taken" stays because its place holds another folder.
    EXPECT_EQ(clean({codex}), 2u);
    EXPECT_FALSE(exists_no_follow(skills / uninstall_backup("gone")));
    EXPECT_EQ(read(skills / "back/SKILL.md"), "back");
    EXPECT_TRUE(exists_no_follow(skills / uninstall_backup("taken")));
    EXPECT_EQ(read(skills / "taken/SKILL.md"), "occupant");
    EXPECT_TRUE(exists_no_follow(skills / (std::string(kUninstallBackupPrefix) + std::string(kUuid) + "-")));
}

TEST_F(OrphanedBackups, FailedStepsLeaveTheEntryAndADatabaseErrorStopsTheCleanUp) {
    insert_skill("top", "restored");
    write(backups / library_backup("ghost") / "SKILL.md", "gone");
    write(backups / library_backup("restored") / "SKILL.md", "back");
    // Every step reports permission denied whatever its name or paths, so both the deletion of
    // "ghost" and the move of "restored" fail.
    const ScriptedSteps failing(
        [](std::string_view, const auto&, const auto&) { return std::optional(err(std::errc::permission_denied)); });
    // Failed steps are not an error of the whole run: the entries are simply not counted and stay
    // for a later start.
    EXPECT_EQ(clean({}, failing), 0u);
    EXPECT_TRUE(exists_no_follow(backups / library_backup("ghost")));
    EXPECT_TRUE(exists_no_follow(backups / library_backup("restored")));

    // With the table renamed, owners cannot be looked up. This run uses the real file steps, so
    // "ghost" survives only because the clean-up stops; a failed lookup must not be taken for a
    // missing owner.
    exec("ALTER TABLE library_skills RENAME TO library_skills_gone");
    EXPECT_EQ(clean().error(), "sqlite error: no such table: library_skills");
    EXPECT_TRUE(exists_no_follow(backups / library_backup("ghost")));
}

}  // namespace
}  // namespace orvane_lib::library
