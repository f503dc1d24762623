// scan_agents through the real dispatcher, with an agent folder and projects in a temporary home:
// the exact agents and skills, adoption of outside links in the same scan, registration of the
// shared library root's own folders, and the issues each step adds.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "backend/db/connection.hpp"
#include "backend/records/json/codec.hpp"
#include "tests/adapters/agent_fixtures.hpp"
#include "tests/support/command_host.hpp"

namespace {

using Json = orvane_lib::records::json::Value;
namespace db = orvane_lib::db;
namespace stdfs = std::filesystem;
using agenttest::make_skill;
using agenttest::write_file;

// Builds agent folders, projects and links in a temporary home, runs scan_agents and compares the
// JSON answer with the links on disk and the rows in the database. Each test lays out its files
// before the first scan, because a scan also writes: it registers library folders and turns
// outside links into deployments. Expected paths start from the resolved home, so that they match
// the answer as text.
class ScanAgents : public testsupport::CommandHost {
protected:
    void SetUp() override {
        // Set before the host starts, so that no agent program installed on the machine is found;
        // the first test relies on this for its null binaryPath and empty detectionSources.
        home.set("PATH", home.root() / "empty-bin");
        h_ = stdfs::canonical(home.home());
        CommandHost::SetUp();
    }

    // Returns a null value when the answer does not parse. The check is an EXPECT because a fatal
    // ASSERT cannot be used in a function that returns a value.
    Json scan(const Json& args = Json{{"sources", nullptr}}) {
        auto parsed = orvane_lib::records::json::parse_json(answer_of("scan_agents", args));
        EXPECT_TRUE(parsed);
        return parsed ? *parsed : Json();
    }

    stdfs::path h_;
};

TEST_F(ScanAgents, AnAgentSkillIsListedAndAnOutsideLinkIsAdoptedInTheSameScan) {
    // The name has an opening double quote with no partner around a single-quoted text, and still
    // comes out as My Skill. The description keeps its inner colon, and the capitalised Name does
    // not replace name.
    write_file(h_ / ".codex/skills/demo/SKILL.md",
               "---\nname: \"'My Skill'\ndescription: 'A: b'\nName: ignored\n---\nbody\n");
    const auto outside = make_skill(h_ / ".skills-manager/skills/ext", "---\nname: Ext\n---\n");
    const auto link = h_ / ".codex/skills/ext";
    // The link's parent folder must exist by now; writing the demo skill above has made it.
    stdfs::create_directory_symlink(outside, link);

    const auto answer = scan();
    const std::string codex = (h_ / ".codex").string();
    EXPECT_EQ(answer["agents"].dump(), Json::array({Json{{"instanceId", "codex:" + codex},
                                                         {"toolType", "codex"},
                                                         {"version", nullptr},
                                                         {"adapter", "codex"},
                                                         {"skillDirs", {codex + "/skills"}},
                                                         {"configDir", codex},
                                                         {"binaryPath", nullptr},
                                                         {"detectionSources", Json::array()}}})
                                           .dump());
    // Only demo is listed: a link adopted during the scan is left out of that scan's skills.
    ASSERT_EQ(answer["skills"].size(), 1u) << answer["skills"].dump();
    const auto& skill = answer["skills"][0];
    EXPECT_EQ(skill["name"], "My Skill");
    EXPECT_EQ(skill["description"], "A: b");
    EXPECT_EQ(skill["source"], "tool_installed");
    EXPECT_EQ(skill["path"], codex + "/skills/demo");
    // Both digests are pinned by their first eight and last four digits, so a change to the demo
    // text above calls for new values here.
    const std::string content = skill["contentHash"].get<std::string>();
    const std::string directory = skill["directoryHash"].get<std::string>();
    EXPECT_TRUE(content.starts_with("aace0f68") && content.ends_with("fad9")) << content;
    EXPECT_TRUE(directory.starts_with("0efd09ee") && directory.ends_with("6e50")) << directory;
    EXPECT_EQ(answer["issues"], Json::array());

    // The link now leads into the library; the outside folder stays as it was.
    EXPECT_EQ(stdfs::read_symlink(link), h_ / ".agents/skills/ext");
    EXPECT_EQ(agenttest::read_file(outside / "SKILL.md"), "---\nname: Ext\n---\n");
    // Slug and path come from the folder name ext, not from the title Ext.
    EXPECT_EQ(text("SELECT slug || '|' || rel_path FROM library_skills"), "ext|ext");
    // The deployment is recorded at the link's own path, not at the folder it leads to.
    EXPECT_EQ(text("SELECT target_path || '|' || scope || '|' || mode FROM skill_deployments"),
              link.string() + "|agent_global|symlink");
}

TEST_F(ScanAgents, TheSharedRootsOwnFoldersAreRegisteredOnceAndItsLinksReported) {
    // One level down on purpose: rel_path keeps the whole team/tool, while the slug is just the
    // last part.
    make_skill(h_ / ".agents/skills/team/tool", "---\nname: Tool\n---\n");
    const auto elsewhere = make_skill(home.root() / "elsewhere/x");
    stdfs::create_directory_symlink(elsewhere, h_ / ".agents/skills/lnk");

    const Json issue{{"path", (h_ / ".agents/skills/lnk").string()},
                     {"code", "shared_root_link_skipped"},
                     {"message", "共享库根内的链接不登记为库技能"}};
    EXPECT_EQ(scan()["issues"], Json::array({issue}));
    // group_concat puts a comma between rows, so a single pair also shows that lnk was not
    // registered.
    EXPECT_EQ(text("SELECT group_concat(rel_path || '|' || slug) FROM library_skills"), "team/tool|tool");
    // The link is reported again by each scan, while the count below stays at one row.
    EXPECT_EQ(scan()["issues"], Json::array({issue}));
    EXPECT_EQ(text("SELECT CAST(count(*) AS TEXT) FROM library_skills"), "1");
}

TEST_F(ScanAgents, ProjectSourcesKeepTheirIssuesAndAgentFoldersDoNot) {
    // An agent skill folder that cannot be listed counts for nothing; the same path as a source
    // reports it. Skills of one name sort by tool type, whichever scan found them.
    const auto agent_skills = h_ / ".claude/skills";
    // A plain file where the skills folder belongs. Its parent .claude still exists, which is
    // enough for claude-code to be listed as an agent below.
    write_file(agent_skills, "not a folder");
    make_skill(h_ / ".codex/skills/same", "---\nname: same\n---\n");
    const auto project = home.root() / "proj";
    make_skill(project / ".cursor/skills/same", "---\nname: same\n---\n");

    const auto answer = scan(Json{{"sources",
                                   {Json{{"path", project.string()}, {"kind", "project"}},
                                    Json{{"path", agent_skills.string()}, {"kind", "project"}}}}});
    ASSERT_EQ(answer["skills"].size(), 2u) << answer["skills"].dump();
    // Both skills are called same, so the tool type decides: codex comes before cursor.
    EXPECT_EQ(answer["skills"][0]["agentToolType"], "codex");
    EXPECT_EQ(answer["skills"][1]["agentToolType"], "cursor");
    EXPECT_EQ(answer["skills"][1]["projectRoot"], project.string());
    // The unreadable path was met twice, as an agent folder and as a source, but only the source
    // adds an issue.
    ASSERT_EQ(answer["issues"].size(), 1u) << answer["issues"].dump();
    EXPECT_EQ(answer["issues"][0]["path"], agent_skills.string());
    // Agents come by instanceId, not in registry order.
    ASSERT_EQ(answer["agents"].size(), 2u) << answer["agents"].dump();
    // Ids begin with the tool type, and "cl" sorts before "co". The project's .cursor folder makes
    // no agent, so there are two.
    EXPECT_EQ(answer["agents"][0]["toolType"], "claude-code");
    EXPECT_EQ(answer["agents"][1]["toolType"], "codex");
}

TEST_F(ScanAgents, AFailedAdoptionIsAnIssueAndTheSkillStaysListed) {
    const auto outside = make_skill(h_ / ".skills-manager/skills/ext", "---\nname: Ext\n---\n");
    const auto link = h_ / ".codex/skills/ext";
    stdfs::create_directories(link.parent_path());
    stdfs::create_directory_symlink(outside, link);
    // No library folder can be made where a file stands.
    stdfs::remove_all(h_ / ".agents/skills");
    write_file(h_ / ".agents/skills", "not a folder");

    const auto answer = scan();
    ASSERT_EQ(answer["skills"].size(), 1u) << answer.dump();
    // Listed under the link's path, whereas a link that was adopted drops out of the list.
    EXPECT_EQ(answer["skills"][0]["path"], link.string());
    // At least one, since the blocked library folder may cause further issues; the adoption
    // failure must come first.
    ASSERT_GE(answer["issues"].size(), 1u) << answer.dump();
    EXPECT_EQ(answer["issues"][0]["path"], link.string());
    EXPECT_EQ(answer["issues"][0]["code"], "foreign_link_adopt_failed");
    EXPECT_FALSE(answer["issues"][0]["message"].get<std::string>().empty());
    // The failed attempt leaves the link leading where it did before, and no deployment row
    // remains.
    EXPECT_EQ(stdfs::read_symlink(link), outside);
    EXPECT_EQ(text("SELECT CAST(count(*) AS TEXT) FROM skill_deployments"), "0");
}

TEST_F(ScanAgents, MalformedSourcesAreRefusedBeforeAnyWork) {
    // A scan that got under way would register this folder, so the count of 0 after the refusal
    // shows that nothing had started.
    make_skill(h_ / ".agents/skills/team/tool", "---\nname: Tool\n---\n");
    EXPECT_EQ(error_of("scan_agents", Json{{"sources", {Json{{"path", "/x"}, {"kind", "agent"}}}}}),
              "invalid args `sources` for command `scan_agents`: unknown variant `agent`, expected `project`");
    EXPECT_EQ(text("SELECT CAST(count(*) AS TEXT) FROM library_skills"), "0");
    // Leaving sources out is allowed, unlike a wrong kind. The library's own skill does not appear
    // among the scanned skills.
    const auto empty = scan(Json::object());
    EXPECT_EQ(empty["agents"], Json::array());
    EXPECT_EQ(empty["skills"], Json::array());
}

}  // namespace
