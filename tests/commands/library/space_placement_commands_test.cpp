// The space placement commands through the real dispatcher: their answers' exact forms and the
// argument rules.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "backend/db/connection.hpp"
#include "tests/support/command_host.hpp"
#include "tests/sync/tree.hpp"

namespace {

using Json = nlohmann::json;
namespace db = orvane_lib::db;
namespace stdfs = std::filesystem;

// Seeds one library skill, both as a folder with SKILL.md and as a database row, and runs the
// relocate, fork and migrate commands on it. The folder name and the row's rel_path must agree,
// since the commands work from the id alone. Relocating moves the entity D itself into the space,
// while forking answers with an entity of its own at the same kind of path.
class SpacePlacementCommands : public testsupport::CommandHost {
protected:
    void SetUp() override {
        CommandHost::SetUp();
        auto opened = db::Connection::open(home.app_data() / "orvane.db");
        ASSERT_TRUE(opened);
        connection.emplace(std::move(*opened));
        // canonical() throws if the folder is missing, so the base set-up has to run before it.
        // The resolved form is what the answered paths are compared with.
        library = stdfs::canonical(home.home() / ".agents" / "skills");
        manifesttest::write_file(library / "demo" / "SKILL.md", "---\nname: Demo\n---\nHello\n");
        ASSERT_TRUE(connection->execute(
            "INSERT INTO library_skills (id, slug, rel_path, title, content_hash, manifest_json, created_at, "
            "updated_at) VALUES ('D', 'demo', 'demo', 'Demo', 'h', '{}', 'c', 'u')"));
    }
    std::optional<db::Connection> connection;
    stdfs::path library;
};

TEST_F(SpacePlacementCommands, RelocateThenMigrateAnswers) {
    const Json args = {{"librarySkillId", "D"}, {"workspaceId", "ws1"}};
    // Spliced into the expected JSON as it is, so it must hold no character that JSON would
    // escape.
    const std::string place = (library / ".spaces/ws1/demo").string();
    EXPECT_EQ(answer_of("relocate_library_skill_to_space", args),
              R"({"librarySkillId":"D","slug":"demo","relPath":".spaces/ws1/demo","libraryPath":")" + place +
                  R"(","relinked":0,"alreadyInPlace":false})");
    // Repeating the call is no error: the same place comes back and only alreadyInPlace changes.
    EXPECT_EQ(answer_of("relocate_library_skill_to_space", args),
              R"({"librarySkillId":"D","slug":"demo","relPath":".spaces/ws1/demo","libraryPath":")" + place +
                  R"(","relinked":0,"alreadyInPlace":true})");
    // D already sits in its space, so it counts in none of the four numbers, kept_flat included.
    // The answer is a JSON string, hence the quotes inside the raw literal.
    EXPECT_EQ(answer_of("migrate_library_entities_to_spaces", {{"ownerUserId", "u1"}}),
              R"("moved=0 relinked=0 kept_flat=0 degraded=0")");
}

TEST_F(SpacePlacementCommands, ForkAnswersTheNewEntity) {
    // Parsed instead of compared as text, because the new id is not known beforehand; only its
    // length of 36 is checked.
    const auto forked = Json::parse(
        answer_of("fork_library_skill_to_space", {{"librarySkillId", "D"}, {"workspaceId", "ws1"}}));
    ASSERT_EQ(forked.size(), 4u);
    EXPECT_EQ(forked["librarySkillId"].get<std::string>().size(), 36u);
    EXPECT_EQ(forked["slug"], "demo");
    EXPECT_EQ(forked["relPath"], ".spaces/ws1/demo");
    EXPECT_EQ(forked["libraryPath"], (library / ".spaces/ws1/demo").string());
    // The fork carries the file's text over unchanged.
    EXPECT_EQ(manifesttest::read_file(library / ".spaces/ws1/demo/SKILL.md"), "---\nname: Demo\n---\nHello\n");

    EXPECT_EQ(error_of("fork_library_skill_to_space", {{"librarySkillId", "D"}}),
              "invalid args `workspaceId` for command `fork_library_skill_to_space`: command "
              "fork_library_skill_to_space missing required key workspaceId");
    // An unknown id is an error for this command.
    EXPECT_EQ(error_of("relocate_library_skill_to_space", {{"librarySkillId", "nope"}, {"workspaceId", "ws1"}}),
              "待迁移的库实体不存在");
}

}  // namespace
