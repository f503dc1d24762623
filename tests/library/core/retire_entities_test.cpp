// Retiring library entities whose folders vanished: links that lead to them go, everything else
// in the agents' folders stays, and the rows go together or not at all.
#include "backend/library/core/retire_entities.hpp"

#include "tests/library/library_fixture.hpp"

namespace librarytest {
namespace {

namespace library = orvane_lib::library;
using records::DeploymentMode;

// Lets the tests place agents' links and copies outside the root, then make library folders
// unavailable and see which entries and rows remain.
class Retirement : public LibraryTest {};

TEST_F(Retirement, AVanishedEntityLosesItsLinksAndRowsWhileRealCopiesStay) {
    add_skill("gone", "gone");
    add_skill("file", "file");
    add_skill("dangling", "dangling");
    add_skill("kept", "kept");
    const auto lib = root() / "gone";
    link(lib, at("link-a"));
    // The deployment row claims this link for "gone", but it leads elsewhere. Retirement goes by
    // the link's real target, so the link stays though its row is deleted.
    link(at("elsewhere"), at("link-b"));
    // The copy has to be made while the library folder still exists; its files must outlive the
    // entity.
    stdfs::copy(lib, at("copy"), stdfs::copy_options::recursive);
    insert(deployment("d1", "gone", at("link-a"), DeploymentMode::Symlink, "h"));
    insert(deployment("d2", "gone", at("link-b"), DeploymentMode::Symlink, "h"));
    insert(deployment("d3", "gone", at("copy"), DeploymentMode::Copy, "h"));
    insert(deployment("d4", "gone", at("never-made"), DeploymentMode::Symlink, "h"));
    insert(deployment("d5", "kept", at("kept-link"), DeploymentMode::Symlink, "h"));
    exec(
        "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
        "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash) VALUES ('gone', 'u', "
        "'c', 'ws', 'team', 'v', 'h', 'v', 'h')");

    // Three ways to be unavailable follow: no entry at all, a plain file in the folder's place,
    // and a link that leads nowhere. All three entities are retired.
    stdfs::remove_all(lib);
    stdfs::remove_all(root() / "file");
    write(root() / "file", "a file now");
    stdfs::remove_all(root() / "dangling");
    link(at("nowhere"), root() / "dangling");

    ASSERT_TRUE(library::retire_unavailable_library_entities(c(), root()));
    EXPECT_FALSE(exists_no_follow(at("link-a")));
    EXPECT_TRUE(exists_no_follow(at("link-b")));
    EXPECT_EQ(read(at("copy/SKILL.md")), skill_md("gone"));
    EXPECT_EQ(text("SELECT group_concat(id) FROM library_skills"), "kept");
    // d1 to d4 go with their entity, including d4, whose link never existed. d5 stays because its
    // skill is still there, even though nothing stands at its path.
    EXPECT_EQ(text("SELECT group_concat(id) FROM skill_deployments"), "d5");
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skill_attributions"), 0);
}

TEST_F(Retirement, NothingIsRetiredWithoutALibraryRootAndAStuckLinkKeepsTheRows) {
    add_skill("s1", "s1");
    link(root() / "s1", at("agent-link"));
    insert(deployment("d1", "s1", at("agent-link"), DeploymentMode::Symlink, "h"));
    stdfs::remove_all(root() / "s1");

    // Without the root every folder would look vanished. The call succeeds but retires nothing, so
    // an absent library doesn't cost all its rows.
    ASSERT_TRUE(library::retire_unavailable_library_entities(c(), at("missing-root")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 1);

    // A link that can't be removed keeps the entity's rows, which a later call needs to find the
    // link again. The call as a whole still succeeds.
    ScriptedSteps stuck([](std::string_view step, const stdfs::path&, const stdfs::path&) {
        return step == "remove_entry" ? std::optional(err(std::errc::permission_denied)) : std::nullopt;
    });
    ASSERT_TRUE(library::retire_unavailable_library_entities(c(), root(), stuck));
    EXPECT_TRUE(exists_no_follow(at("agent-link")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments"), 1);

    // A failing row delete rolls the whole entity back; the link removed before it stays removed.
    exec("CREATE TRIGGER refuse BEFORE DELETE ON library_skills BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_TRUE(library::retire_unavailable_library_entities(c(), root()));
    EXPECT_FALSE(exists_no_follow(at("agent-link")));
    // The deployment row is still there, so its deletion was undone together with the refused one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM skill_deployments"), 1);
    exec("DROP TRIGGER refuse");
    // The link is already gone by now, and that doesn't hinder the retry: the entity is retired
    // once the rows can be deleted.
    ASSERT_TRUE(library::retire_unavailable_library_entities(c(), root()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills"), 0);
}

TEST_F(Retirement, AnUnlistableLibraryFailsTheCall) {
    // Listing the skills needs this table too. Trouble with a single entity was passed over above,
    // but without the list there is nothing to work through, so the call returns the error.
    exec("DROP TABLE library_skill_tags");
    auto r = library::retire_unavailable_library_entities(c(), root());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "sqlite error: no such table: library_skill_tags");
}

}  // namespace
}  // namespace librarytest
