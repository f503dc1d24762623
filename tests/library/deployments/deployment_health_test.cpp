// The refreshing listing's health pass: every word from a real state on disk, the automatic
// follow-ups (behind copies updated, lost links rebuilt, vanished project copies' rows deleted),
// and its row writes, which share one commit and fail one by one.
#include "backend/library/deployments/deployment_health.hpp"

#include <sqlite3.h>

#include "backend/library/core/library_listing.hpp"
#include "tests/library/library_fixture.hpp"

namespace librarytest {
namespace {

namespace library = orvane_lib::library;
using records::DeploymentHealth;
using records::DeploymentMode;

// Fixture for the tests that run the whole listing: they set up real folders, links and rows, call
// the library's refreshing entry point, then compare the returned records with the stored columns
// and the disk.
class HealthPass : public LibraryTest {
protected:
    // Passing true for the fifth argument turns on the health pass. A failed listing or an index
    // past the end gives an empty vector, so callers check the size before they index into the
    // result.
    std::vector<records::SkillDeploymentRecord> refresh_deployments(std::size_t item = 0) {
        auto items = library::list_library_skills_with_refresh(c(), root(), std::nullopt, std::nullopt, true, pool());
        // A fatal ASSERT cannot be used in a function that returns a value, so the failure is
        // recorded here and the next line leaves early. The streamed error() is evaluated only
        // when the check fails.
        EXPECT_TRUE(items) << items.error();
        if (!items || items->size() <= item) return {};
        return (*items)[item].deployments;
    }
    // The column name is spliced into the SQL because an identifier cannot be bound as a
    // parameter. The id is placed between single quotes, so it must not contain one. A NULL column
    // is expected back as nullopt.
    std::optional<std::string> column(const std::string& id, std::string_view name) {
        return text(fmt::format("SELECT {} FROM skill_deployments WHERE id = '{}'", name, id));
    }
    // A folder holding SKILL.md with `content`, and its digest.
    std::string folder_with(const stdfs::path& folder, std::string_view content) {
        // The file has to be on disk before hash_of reads the folder, so the returned digest
        // covers this content.
        write(folder / "SKILL.md", content);
        return hash_of(folder);
    }
};

// The outcome depends only on which arguments are equal. First equal to third is Ok even when the
// second differs, as in b, a, b. Otherwise a first equal to the second is Behind (a, a, b), a
// third equal to the second is LocallyModified (b, a, a), and three different values are Diverged
// (c, a, b).
TEST(CopyHealth, FollowsTheThreeDigests) {
    struct Case {
        const char *t, *d, *l;
        DeploymentHealth health;
    };
    const Case cases[] = {
        {"a", "a", "a", DeploymentHealth::Ok},       {"a", "a", "b", DeploymentHealth::Behind},
        {"b", "a", "b", DeploymentHealth::Ok},       {"b", "a", "a", DeploymentHealth::LocallyModified},
        {"c", "a", "b", DeploymentHealth::Diverged},
    };
    // The three letters are printed on failure, since the loop would otherwise not show which case
    // broke.
    for (const auto& k : cases) EXPECT_EQ(library::copy_health(k.t, k.d, k.l), k.health) << k.t << k.d << k.l;
}

// One refresh covers every state together: the disk is laid out first, then a row is inserted for
// each target, and the checks follow the listing. The order of the inserts matters, because the
// results are compared by position.
TEST_F(HealthPass, EveryWordComesFromTheDiskAndTheFollowUpsRun) {
    const auto skill = add_skill("s1", "s1");
    const auto lib = root() / "s1";
    const std::string L = skill.content_hash;
    const auto agents = at("agents");
    // This digest comes from a folder outside the agents folder, so rows can record an earlier
    // content that the library no longer holds.
    const std::string old = folder_with(at("old"), "old content");

    // Copies.
    copy_folder(lib, agents / "ok");
    copy_folder(lib, agents / "edited");
    // Editing after the copy changes the digest on disk, while the row and the library both stay
    // at L, which makes this LocallyModified.
    write(agents / "edited/SKILL.md", "edited here");
    // Its row is inserted with the digest of the old content, so disk, row and library hold three
    // different digests.
    folder_with(agents / "diverged", "edited elsewhere");
    copy_folder(at("old"), agents / "behind");
    // This file must disappear in the update, whereas the node_modules folder and .DS_Store must
    // survive it. The exact tree comparison further down checks both.
    write(agents / "behind/only-old.md", "gone after the update");
    write(agents / "behind/node_modules/dep.js", "kept");
    write(agents / "behind/.DS_Store", "kept too");
    // Hashed after the extra files are written, so the row's digest matches the disk. With a
    // mismatch the copy would count as diverged and would not be updated.
    const std::string behind_old = hash_of(agents / "behind");
    copy_folder(at("old"), at("elsewhere/held"));
    // The row says copy, but the place holds a link to a folder with the old content. It is read
    // as behind, yet the update must not replace the link or write through it.
    link(at("elsewhere/held"), agents / "behind-link");
    write(agents / "a-file", "not a folder");
    // The skills folder exists but has no s1 inside, so this project copy was deleted while its
    // project still stands.
    stdfs::create_directories(at("project/.agents/skills"));
    // Only this folder is made. The matching row names gone-project/sub as its project root, which
    // does not exist, so a missing project is told apart from a deleted copy and the row stays.
    stdfs::create_directories(at("gone-project"));

    // Links.
    link(lib, agents / "link-ok");
    // A link that exists but leads somewhere other than the library folder is LinkBroken, and the
    // pass leaves it alone.
    link(at("old"), agents / "link-foreign");
    // A real folder where the row expects a link gives LinkReplaced. It may hold someone's work,
    // so it is not rebuilt.
    stdfs::create_directories(agents / "link-replaced");
    write(agents / "link-replaced/SKILL.md", "real");

    insert(deployment("c-ok", "s1", agents / "ok", DeploymentMode::Copy, L));
    insert(deployment("c-edited", "s1", agents / "edited", DeploymentMode::Copy, L));
    insert(deployment("c-diverged", "s1", agents / "diverged", DeploymentMode::Copy, old));
    insert(deployment("c-behind", "s1", agents / "behind", DeploymentMode::Copy, behind_old));
    insert(deployment("c-behind-link", "s1", agents / "behind-link", DeploymentMode::Copy, old));
    insert(deployment("c-file", "s1", agents / "a-file", DeploymentMode::Copy, L));
    insert(deployment("c-deleted", "s1", agents / "deleted", DeploymentMode::Copy, L));
    insert(project(deployment("p-deleted", "s1", at("project/.agents/skills/s1"), DeploymentMode::Copy, L),
                   at("project")));
    insert(project(deployment("p-no-project", "s1", at("gone-project/.agents/skills/s1"), DeploymentMode::Copy, L),
                   at("gone-project/sub")));
    insert(deployment("l-ok", "s1", agents / "link-ok", DeploymentMode::Symlink, L));
    insert(deployment("l-foreign", "s1", agents / "link-foreign", DeploymentMode::Symlink, L));
    insert(deployment("l-replaced", "s1", agents / "link-replaced", DeploymentMode::Symlink, L));
    // No link is created for this row, but its parent folder exists, so it can be rebuilt. The
    // digest "stale" shows whether the rebuild also records the library's current one.
    insert(deployment("l-lost", "s1", agents / "link-lost", DeploymentMode::Symlink, "stale"));
    // Here the parent folder is missing as well, and the pass must not create it just to place a
    // link.
    insert(deployment("l-lost-parent", "s1", at("no-parent/link"), DeploymentMode::Symlink, L));
    // Every row starts with an old error, so a NULL afterwards proves that the pass cleared it,
    // and the old text in the listing proves that it was read before the writes.
    exec("UPDATE skill_deployments SET last_error = 'earlier'");

    const auto listed = refresh_deployments();
    struct Expect {
        std::string id;
        DeploymentHealth health;
        std::optional<std::string> last_error;
    };
    const std::string a = agents.string();
    // Same order as the inserts, without p-deleted, whose row the pass removes: 14 rows go in and
    // 13 are expected. Later checks rely on these positions, with c-behind at index 3 and l-lost
    // at index 11.
    const std::vector<Expect> expected = {
        {"c-ok", DeploymentHealth::Ok, std::nullopt},
        {"c-edited", DeploymentHealth::LocallyModified, std::nullopt},
        {"c-diverged", DeploymentHealth::Diverged, std::nullopt},
        {"c-behind", DeploymentHealth::Ok, std::nullopt},
        {"c-behind-link", DeploymentHealth::Behind, "目标是外部链接，部署记录未授权替换"},
        {"c-file", DeploymentHealth::TargetMissing, "not-a-dir: " + a + "/a-file"},
        {"c-deleted", DeploymentHealth::TargetMissing, "dir-missing: " + a + "/deleted"},
        {"p-no-project", DeploymentHealth::TargetMissing,
         "dir-missing: " + at("gone-project/.agents/skills/s1").string()},
        {"l-ok", DeploymentHealth::Ok, std::nullopt},
        {"l-foreign", DeploymentHealth::LinkBroken, std::nullopt},
        {"l-replaced", DeploymentHealth::LinkReplaced, std::nullopt},
        {"l-lost", DeploymentHealth::Ok, std::nullopt},
        {"l-lost-parent", DeploymentHealth::TargetMissing, std::nullopt},
    };
    // This has to be fatal, because the loop and the checks after it index into the listing.
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(listed[i].id, e.id);
        EXPECT_EQ(listed[i].health_status, e.health);
        // The column stores the enum as its word, so the expected value is converted the same way
        // before comparing.
        EXPECT_EQ(column(e.id, "health_status"), std::string(orvane_lib::records::json::enum_word(e.health)));
        EXPECT_EQ(column(e.id, "last_error"), e.last_error);
        // Every checked row is written; the listing shows the times read before the writes.
        EXPECT_NE(column(e.id, "last_checked_at"), "2025-01-01 00:00:00");
        EXPECT_EQ(listed[i].last_checked_at, "2025-01-01 00:00:00");
        EXPECT_EQ(listed[i].last_error, "earlier");
    }

    // The behind copy holds the library's files now, and what the manifest never listed.
    EXPECT_EQ(listed[3].deployed_hash, L);
    EXPECT_EQ(column("c-behind", "deployed_hash"), L);
    // The whole map is compared, so only-old.md being left over would fail as surely as a lost
    // node_modules. Directories appear with the value "d".
    EXPECT_EQ(tree(agents / "behind"), (std::map<std::string, std::string>{{"SKILL.md", read(lib / "SKILL.md")},
                                                                           {".DS_Store", "kept too"},
                                                                           {"node_modules", "d"},
                                                                           {"node_modules/dep.js", "kept"}}));
    // Nothing hidden may remain beside the targets, such as a temporary folder from replacing the
    // behind copy.
    EXPECT_TRUE(hidden_entries(agents).empty());
    // The link at the behind place and what it leads to are untouched.
    EXPECT_EQ(stdfs::read_symlink(agents / "behind-link"), at("elsewhere/held"));
    EXPECT_EQ(read(at("elsewhere/held/SKILL.md")), "old content");
    // The lost link is back, leading to the library folder.
    EXPECT_EQ(stdfs::read_symlink(agents / "link-lost"), lib);
    EXPECT_EQ(listed[11].deployed_hash, L);
    EXPECT_EQ(column("l-lost", "deployed_hash"), L);
    // The rebuild made a true link: the row neither switched to copy mode nor recorded a reason
    // for falling back.
    EXPECT_EQ(column("l-lost", "mode"), "symlink");
    EXPECT_EQ(column("l-lost", "fallback_reason"), std::nullopt);
    // The project copy deleted while its project stands lost its row; nothing else was removed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments WHERE id = 'p-deleted'"), 0);
    EXPECT_FALSE(exists_no_follow(at("no-parent")));
    EXPECT_TRUE(stdfs::is_directory(agents / "link-replaced"));
    EXPECT_EQ(read(agents / "a-file"), "not a folder");
}

// Three differences are planted that a refresh could act on: a missing link, a stored word that
// does not fit the disk, and a changed library file. With the flag off, none of them may reach the
// database or the disk.
TEST_F(HealthPass, WithoutRefreshNothingIsWrittenAndTheStoredWordsComeBack) {
    add_skill("s1", "s1");
    insert(deployment("gone", "s1", at("agents/gone"), DeploymentMode::Symlink, "x"));
    exec("UPDATE skill_deployments SET health_status = 'diverged'");
    write(root() / "s1/SKILL.md", "changed on disk");
    // The watched columns are joined into one string, so a single comparison before and after
    // catches a change in any of them, times included.
    const std::string dump_sql =
        "SELECT group_concat(id || health_status || deployed_hash || last_checked_at || updated_at) FROM "
        "skill_deployments";
    const auto rows_before = text(dump_sql);
    const auto skill_before = text("SELECT content_hash || updated_at FROM library_skills");

    auto items = library::list_library_skills_with_refresh(c(), root(), std::nullopt, std::nullopt, false, pool());
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 1u);
    ASSERT_EQ((*items)[0].deployments.size(), 1u);
    EXPECT_EQ((*items)[0].deployments[0].health_status, DeploymentHealth::Diverged);
    EXPECT_EQ(text(dump_sql), rows_before);
    EXPECT_EQ(text("SELECT content_hash || updated_at FROM library_skills"), skill_before);
    EXPECT_FALSE(exists_no_follow(at("agents/gone")));
}

// Two edited copies should both become locally_modified. The write for b is refused, and a later
// skill makes the listing itself fail, yet the write for a must still be committed.
TEST_F(HealthPass, AFailingRowWriteIsDroppedAloneAndTheRestIsCommittedWhenTheListingFails) {
    add_skill("s1", "s1");
    copy_folder(root() / "s1", at("agents/a"));
    copy_folder(root() / "s1", at("agents/b"));
    write(at("agents/a/SKILL.md"), "edited");
    write(at("agents/b/SKILL.md"), "edited");
    const std::string L = hash_of(root() / "s1");
    insert(deployment("a", "s1", at("agents/a"), DeploymentMode::Copy, L));
    insert(deployment("b", "s1", at("agents/b"), DeploymentMode::Copy, L));
    // A second, later skill whose rel path cannot be joined fails the listing after the first pass.
    exec(
        "INSERT INTO library_skills (id, slug, rel_path, title, content_hash, manifest_json, created_at, "
        "updated_at, display_style, icon_tone) VALUES ('bad', 'b', 'x/../y', 'B', 'h', '{}', '2026-01-01', "
        "'2026-01-01', 'icon', 1)");
    // RAISE(ABORT) undoes just the refused statement and keeps the surrounding transaction open,
    // so the update of a in the same batch can still be committed.
    exec(
        "CREATE TRIGGER refuse_b BEFORE UPDATE ON skill_deployments WHEN OLD.id = 'b' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    auto items = library::list_library_skills_with_refresh(c(), root(), std::nullopt, std::nullopt, true, pool());
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error(), "非法 rel_path: x/../y");
    // SQLite returns zero here while a transaction is open, so a non-zero value shows that the
    // batch was closed although the listing returned an error.
    EXPECT_NE(sqlite3_get_autocommit(c().raw()), 0) << "the batch was left open";

    // Read through another connection: only committed rows are visible there.
    auto other = db::Connection::open(at("orvane.db"));
    ASSERT_TRUE(other);
    auto word = [&](std::string_view id) {
        return other->query_value<std::string>("SELECT health_status FROM skill_deployments WHERE id = ?1", id);
    };
    EXPECT_EQ(word("a"), "locally_modified");
    // The refused row keeps the word it was inserted with.
    EXPECT_EQ(word("b"), "ok");
}

// Both cases run against the same row and folder. The first failure must leave them exactly as
// they were, or the second case would not start from a behind copy.
TEST_F(HealthPass, ABehindCopyThatCannotBeUpdatedStaysBehindUnchanged) {
    add_skill("s1", "s1");
    const auto target = at("agents/behind");
    // The digest is taken before node_modules is added, and the row still counts as behind, so
    // that folder plays no part in the digest.
    const std::string old = folder_with(target, "old content");
    write(target / "node_modules/dep.js", "kept");
    insert(deployment("d", "s1", target, DeploymentMode::Copy, old));
    const auto before = tree(target);

    // Each case refuses one rename: carrying the kept entry into the new folder, or putting the new
    // folder in place (the old one then comes back from its parking place).
    struct Case {
        const char* name;
        std::function<bool(const stdfs::path& from, const stdfs::path& to)> refuse;
        std::string error;
    };
    const Case cases[] = {
        {"carry", [](const stdfs::path&, const stdfs::path& to) { return to.filename() == "node_modules"; },
         "无法保留清单外条目 " + (target / "node_modules").string() + ": Permission denied (os error 13)"},
        {"place",
         [](const stdfs::path& from, const stdfs::path&) {
             const auto name = from.filename().string();
             // The backup name shares the shorter prefix: ".orvane-copy-backup-1" starts with
             // both. Excluding it lets the old folder be renamed back, so just the new folder's
             // move into place fails.
             return name.starts_with(".orvane-copy-") && !name.starts_with(".orvane-copy-backup-");
         },
         "覆盖替换失败，已恢复原目录: Permission denied (os error 13)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ScriptedSteps steps([&](std::string_view step, const stdfs::path& from, const stdfs::path& to) {
            // Returning an error makes that step fail, and nullopt lets it run. Restricting this
            // to rename_noreplace leaves the copying and cleaning steps working.
            return step == "rename_noreplace" && k.refuse(from, to) ? std::optional(err(std::errc::permission_denied))
                                                                    : std::nullopt;
        });
        auto items = library::list_library_skills_with_refresh(c(), root(), std::nullopt, std::nullopt, true, pool(),
                                                               steps);
        ASSERT_TRUE(items) << items.error();
        ASSERT_EQ((*items)[0].deployments.size(), 1u);
        EXPECT_EQ((*items)[0].deployments[0].health_status, DeploymentHealth::Behind);
        EXPECT_EQ((*items)[0].deployments[0].deployed_hash, old);
        EXPECT_EQ(column("d", "health_status"), "behind");
        EXPECT_EQ(column("d", "last_error"), k.error);
        EXPECT_EQ(tree(target), before);
        // Neither the half-built new folder nor the parked old one may stay behind after a
        // failure.
        EXPECT_TRUE(hidden_entries(at("agents")).empty());
    }
}

// The place is free and its parent exists, so a rebuild is attempted, but the link call fails. The
// row must then stay TargetMissing and carry the reason.
TEST_F(HealthPass, ALostLinkIsRebuiltOnlyIntoAnEmptyPlace) {
    add_skill("s1", "s1");
    insert(deployment("d", "s1", at("agents/lost"), DeploymentMode::Symlink, "x"));
    // Without the parent folder the pass would not try to link at all, as the l-lost-parent row
    // shows, and there would be no error to check.
    stdfs::create_directories(at("agents"));
    ScriptedSteps steps([](std::string_view step, const stdfs::path&, const stdfs::path&) {
        return step == "create_dir_symlink" ? std::optional(err(std::errc::read_only_file_system)) : std::nullopt;
    });
    auto items = library::list_library_skills_with_refresh(c(), root(), std::nullopt, std::nullopt, true, pool(),
                                                           steps);
    ASSERT_TRUE(items) << items.error();
    EXPECT_EQ((*items)[0].deployments[0].health_status, DeploymentHealth::TargetMissing);
    // Both attempts are reported: the symlink's own error, then the junction fallback, which does
    // not exist on Linux.
    EXPECT_EQ(column("d", "last_error"),
              "无法创建链接部署（软链失败：Read-only file system (os error 30)；junction 失败：NTFS junctions are not "
              "available on Linux）");
    // The digest is left alone because no link was made that could stand for the library's
    // content.
    EXPECT_EQ(column("d", "deployed_hash"), "x");
    EXPECT_FALSE(exists_no_follow(at("agents/lost")));
}

}  // namespace
}  // namespace librarytest
