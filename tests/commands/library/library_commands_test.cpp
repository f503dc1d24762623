// The library's display-metadata and copy commands through the real dispatcher, with their exact
// answers and error texts.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "backend/db/connection.hpp"
#include "tests/support/command_host.hpp"
#include "tests/sync/tree.hpp"

namespace {

using namespace manifesttest;
using Json = nlohmann::json;
namespace db = orvane_lib::db;

// Sends display-metadata and copy commands through the host, then checks the effects from outside:
// rows through a second connection to the same database file, copies through the file system.
// SetUp creates the agent folder, starts the host and opens that connection, in this order. The
// metadata test seeds its skill row by SQL, so it needs no skill folder on disk.
class LibraryCommands : public testsupport::CommandHostOn<Tree> {
protected:
    void SetUp() override {
        // An agent for the copies, detected from the temporary home as on a real machine.
        fs::create_directories(home.home() / ".codex" / "skills");
        CommandHostOn::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        auto opened = db::Connection::open(home.app_data() / "orvane.db");
        ASSERT_TRUE(opened);
        connection.emplace(std::move(*opened));
    }

    // A failing query marks the test as failed but lets it go on with `<error>`, which then shows
    // up in the comparison. The error text is read only when there is no value.
    std::string query(const std::string& sql) {
        auto value = connection->query_value<std::string>(sql);
        EXPECT_TRUE(value) << value.error().to_string();
        return value.value_or("<error>");
    }

    // Empty until SetUp fills it, since a connection is obtained from `open`, which can fail.
    std::optional<db::Connection> connection;
};

TEST_F(LibraryCommands, DisplayMetadataStoresTagsBySlotAndRefusesWithoutWriting) {
    ASSERT_TRUE(connection->execute(
        "INSERT INTO library_skills (id, slug, rel_path, title, content_hash, manifest_json, created_at, updated_at) "
        "VALUES ('s1', 'demo', 'demo', 'Demo', 'h', '{}', 'c', 'u')"));
    // The inner ORDER BY fixes the order in which the tags are joined. `group_concat` over no rows
    // gives NULL, which IFNULL turns into an empty text.
    const auto tags = [&] {
        return query(
            "SELECT IFNULL(group_concat(slot || ' ' || tag_slug, ', '), '') FROM (SELECT slot, tag_slug "
            "FROM library_skill_tags WHERE library_skill_id = 's1' ORDER BY slot)");
    };

    // The tags are sent in reverse on purpose: `ai-agent` comes second but lands in slot 1, so the
    // slot follows from the tag and not from its position. The display name is trimmed, and the
    // title stays `Demo`.
    EXPECT_EQ(answer_of("set_library_skill_display_metadata",
                        {{"librarySkillId", "s1"}, {"displayName", " Mine "}, {"tags", {"tool-calling", "ai-agent"}}}),
              "null");
    EXPECT_EQ(tags(), "1 ai-agent, 2 tool-calling");
    EXPECT_EQ(query("SELECT title || '|' || display_name FROM library_skills"), "Demo|Mine");

    // The new name is valid but the second tag does not belong under `development`. The name must
    // not be stored when the tags are refused.
    EXPECT_EQ(error_of("set_library_skill_display_metadata",
                       {{"librarySkillId", "s1"}, {"displayName", "Other"}, {"tags", {"development", "tool-calling"}}}),
              "标签 tool-calling 不属于所选一级分类");
    EXPECT_EQ(error_of("set_library_skill_display_metadata", {{"librarySkillId", "nope"}, {"tags", Json::array()}}),
              "库记录不存在");
    // Read after both refusals: the tags and the name are still those of the first call.
    EXPECT_EQ(tags(), "1 ai-agent, 2 tool-calling");
    EXPECT_EQ(query("SELECT display_name FROM library_skills"), "Mine");

    EXPECT_EQ(error_of("set_library_skill_display_metadata", {{"librarySkillId", "s1"}, {"displayVersion", 1}}),
              "invalid args `displayVersion` for command `set_library_skill_display_metadata`: invalid type: "
              "integer `1`, expected a string");
}

TEST_F(LibraryCommands, CopyToAProjectAndToTheDetectedAgent) {
    const auto demo = dir("demo");
    write_file(demo / "SKILL.md", kDemoSkillMd);
    const auto project = dir("project");
    const Json to_project = {{"sourcePath", demo.string()},
                             {"agentInstanceIds", Json::array()},
                             {"projectRoots", {project.string()}}};
    // The copy keeps the name of the source folder, `demo`; it is not renamed after the skill's
    // slug as an ingest would do.
    const std::string copied = (project / ".agents/skills/demo").string();
    EXPECT_EQ(answer_of("copy_skill_to_agents", to_project), R"({"copied":[")" + copied + R"("],"errors":[]})");
    EXPECT_EQ(read_file(project / ".agents/skills/demo/SKILL.md"), kDemoSkillMd);
    // Repeating the same request finds the target taken. With this one target failing and nothing
    // copied, the command itself ends in an error instead of answering with a filled `errors`
    // list.
    EXPECT_EQ(error_of("copy_skill_to_agents", to_project),
              "项目 " + project.string() + ": 目标已存在同名技能: " + copied);

    // An agent instance is addressed by its kind and its root folder, joined by a colon.
    const std::string codex = "codex:" + (home.home() / ".codex").string();
    EXPECT_EQ(answer_of("copy_skill_to_agents", {{"sourcePath", demo.string()}, {"agentInstanceIds", {codex}}}),
              R"({"copied":[")" + (home.home() / ".codex/skills/demo").string() + R"("],"errors":[]})");
    // `projectRoots` may be left out, as in the call above, or be null. A request with no target
    // at all succeeds with two empty lists.
    EXPECT_EQ(
        answer_of("copy_skill_to_agents",
                  {{"sourcePath", demo.string()}, {"agentInstanceIds", Json::array()}, {"projectRoots", nullptr}}),
        R"({"copied":[],"errors":[]})");

    // A link as the source is refused without being followed; the home folder holds the library.
    symlink_to(demo, home.root() / "trees" / "demo-link");
    // The link points at a valid skill, and its name `demo-link` does not clash with the earlier
    // copy, so the link itself is the reason for the refusal. The error names no project because
    // it concerns the source.
    EXPECT_EQ(error_of("copy_skill_to_agents", {{"sourcePath", (home.root() / "trees" / "demo-link").string()},
                                                {"agentInstanceIds", Json::array()},
                                                {"projectRoots", {project.string()}}}),
              "复制源必须是含 SKILL.md 的普通技能目录");
    // In the home folder, `.agents/skills` is the library itself, so a plain copy would put a
    // folder there that has no library record. This error concerns a target and therefore starts
    // with the project.
    EXPECT_EQ(error_of("copy_skill_to_agents", {{"sourcePath", demo.string()},
                                                {"agentInstanceIds", Json::array()},
                                                {"projectRoots", {home.home().string()}}}),
              "项目 " + home.home().string() + ": .agents/skills 位于本地库内，不能作为纯复制目标");
}

}  // namespace
