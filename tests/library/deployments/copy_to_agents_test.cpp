// Plain copies of a skill folder into agents' and projects' skill folders: the source checks, the
// per-target outcomes side by side, and the refusals that must leave what is there untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/library/deployments/copy_to_agents.hpp"
#include "tests/sync/folder_fixture.hpp"

namespace orvane_lib::library {
namespace {

using folders_test::err;
using folders_test::FolderTest;
using folders_test::ScriptedSteps;
using records::CopyToAgentsResult;
using Texts = std::vector<std::string>;
namespace pfs = platform::fs;

// The order of dirs matters: a copy goes into the first one. The tool type is the same for every
// agent here, as the tests tell them apart by id.
records::AgentInstance agent(std::string id, std::vector<std::string> dirs) {
    records::AgentInstance a;
    a.instance_id = std::move(id);
    a.tool_type = "codex";
    a.skill_dirs = std::move(dirs);
    return a;
}

class CopyToAgents : public FolderTest {
protected:
    // The source holds a file, a nested file and a link that leads out of the folder. The link is
    // there to prove that a copy neither recreates it nor pulls in what it points to.
    void SetUp() override {
        FolderTest::SetUp();
        source = at("src/demo");
        write(source / "SKILL.md", "---\nname: Demo\n---\n");
        write(source / "docs/a.md", "a");
        // The link is made before its target exists, which is allowed; the folder and the file
        // inside follow right after, so the link is not dangling when a copy runs.
        link(at("outside"), source / "leak");
        std::filesystem::create_directories(at("outside"));
        write(at("outside/secret"), "s");
        // Placed so that at("home"), taken as a project, would have the library itself as its
        // .agents/skills folder.
        library_root = at("home/.agents/skills");
        std::filesystem::create_directories(library_root);
    }
    // Runs the copy with the fixture's source and library. Agent targets are handled before
    // project targets, and the results and messages keep that order.
    std::expected<CopyToAgentsResult, std::string> copy(const Texts& agent_ids, const Texts& projects,
                                                        const std::vector<records::AgentInstance>& agents = {},
                                                        const pfs::FsSteps& steps = pfs::real_fs_steps()) {
        return copy_skill_folder_to_targets(source, agent_ids, projects, agents, library_root, steps);
    }
    // What a complete copy looks like in the form tree() gives: "d" for a folder, the content for
    // a file. The source's "leak" entry is missing on purpose.
    static std::map<std::string, std::string> copied_tree() {
        return {{"SKILL.md", "---\nname: Demo\n---\n"}, {"docs", "d"}, {"docs/a.md", "a"}};
    }

    std::filesystem::path source;
    std::filesystem::path library_root;
};

// The accepted path comes back without its trailing slash, so later steps can take the folder's
// name from its last component.
TEST_F(CopyToAgents, SourceMustBeARealFolderWithASkillFile) {
    EXPECT_EQ(check_copy_source(source.string()), source);
    EXPECT_EQ(check_copy_source(source.string() + "/"), source);
    // Creating a file below it makes SKILL.md a folder here, which does not count as a skill file.
    write(at("odd/SKILL.md/inner"), "x");
    write(at("lower/skill.md"), "x");
    write(at("file"), "x");
    link(source, at("source-link"));
    // A link to the skill file is followed: it is the folder that must not be a link.
    write(at("linked-file/target.md"), "x");
    link(at("linked-file/target.md"), at("linked-file/SKILL.md"));
    EXPECT_EQ(check_copy_source(at("linked-file").string()), at("linked-file"));

    const std::string refused = "复制源必须是含 SKILL.md 的普通技能目录";
    // With a trailing slash the system would follow the link and see a real folder, so
    // "source-link/" checks that the slash is dropped before the link test. "lower" shows that the
    // file name's letter case counts.
    for (const auto* name : {"odd", "lower", "file", "source-link", "source-link/"})
        EXPECT_EQ(check_copy_source(at(name).string()).error(), refused) << name;
    // A path that cannot be read gets its own message with the system's reason, separate from the
    // refusal of an existing but unsuitable folder.
    EXPECT_EQ(check_copy_source(at("missing").string()).error(),
              "无法读取技能目录 " + at("missing").string() + ": No such file or directory (os error 2)");
}

TEST_F(CopyToAgents, EachTargetStandsAloneAndNothingIsOverwritten) {
    const auto a = at("agents/a/skills");
    const auto b = at("agents/b/skills");
    std::filesystem::create_directories(a);
    write(b / "demo/SKILL.md", "theirs");
    const auto project = at("project");
    std::filesystem::create_directories(project);
    // Listed in another order than the request below, so the test can tell that the messages
    // follow the request. Agent "a" also names b's folder, where "demo" exists; if its second
    // folder were used as well, there would be an error for it.
    const std::vector<records::AgentInstance> agents = {agent("b", {b.string()}), agent("a", {a.string(), b.string()}),
                                                        agent("none", {}),
                                                        agent("gone", {at("agents/gone/skills").string()})};

    // Five agents and two projects, of which one each can succeed. The failures before and after
    // "a" don't stop it, and the call as a whole still succeeds because something was copied.
    const auto result = copy({"unknown", "gone", "a", "none", "b"}, {at("no-project").string(), project.string()},
                             agents);
    ASSERT_TRUE(result) << result.error();
    // The copy takes the source folder's name, "demo". The project's .agents/skills did not exist
    // and is created on the way, whereas an agent's missing skills folder is reported as an error.
    EXPECT_EQ(result->copied, (Texts{(a / "demo").string(), (project / ".agents/skills/demo").string()}));
    EXPECT_EQ(
        result->errors,
        (Texts{"智能体未检测到: unknown",
               "无法解析技能目录 " + at("agents/gone/skills").string() + ": No such file or directory (os error 2)",
               "智能体缺少技能目录: none", "智能体 b: 目标已存在同名技能: " + (b / "demo").string(),
               "项目不存在: " + at("no-project").string()}));
    EXPECT_EQ(tree(a / "demo"), copied_tree()) << "links in the source are not copied";
    EXPECT_EQ(tree(project / ".agents/skills/demo"), copied_tree());
    EXPECT_EQ(read(b / "demo/SKILL.md"), "theirs");
}

// Asking for nothing is a success with an empty result. Once targets are named and none succeeds,
// the call fails, and the messages that would have been in the result's errors are joined with "；"
// in request order.
TEST_F(CopyToAgents, NothingCopiedWithErrorsFailsWithEveryMessage) {
    EXPECT_EQ(copy({}, {}), CopyToAgentsResult{});
    EXPECT_EQ(copy({"x"}, {}).error(), "智能体未检测到: x");
    EXPECT_EQ(copy({"x", "y"}, {"/nonexistent-project"}).error(),
              "智能体未检测到: x；智能体未检测到: y；项目不存在: /nonexistent-project");
}

TEST_F(CopyToAgents, ProjectsInsideTheLibraryOrTheSourceAreRefused) {
    // The home folder holds the library at .agents/skills: it is no project to copy into.
    const std::string home = at("home").string();
    const std::string inside_source = source.string();
    // Two separate refusals. The first project's .agents/skills is the library, so a plain copy
    // would place an unrecorded folder there. The second would put the copy inside the folder
    // being copied, which the copy would then meet again as its own source.
    EXPECT_EQ(copy({}, {home, inside_source}).error(),
              "项目 " + home + ": .agents/skills 位于本地库内，不能作为纯复制目标；项目 " + inside_source + ": 目标 " +
                  inside_source + "/.agents/skills/demo 位于源 " + inside_source + " 内部，拒绝操作以避免无限递归");
    EXPECT_TRUE(tree(library_root).empty());
}

TEST_F(CopyToAgents, FailedFileStepsBecomeThatTargetsError) {
    const auto project = at("project");
    std::filesystem::create_directories(project);
    // Fails every folder creation, so the project's .agents/skills cannot be made and the copy
    // does not begin.
    const ScriptedSteps no_folders([](std::string_view step, const auto&, const auto&) {
        return step == "create_directories" ? std::optional(err(std::errc::permission_denied)) : std::nullopt;
    });
    EXPECT_EQ(copy({}, {project.string()}, {}, no_folders).error(),
              "项目 " + project.string() + ": 无法创建 .agents/skills: Permission denied (os error 13)");

    // Lets folders be made and fails just the copying of SKILL.md, so the error comes from the
    // middle of a copy and names the source file, not the target.
    const ScriptedSteps no_files([](std::string_view step, const auto& from, const auto&) {
        return step == "copy_file" && from.filename() == "SKILL.md" ? std::optional(err(std::errc::no_space_on_device))
                                                                    : std::nullopt;
    });
    const auto a = at("agents/a/skills");
    std::filesystem::create_directories(a);
    EXPECT_EQ(copy({"a"}, {}, {agent("a", {a.string()})}, no_files).error(),
              "智能体 a: 无法复制 " + (source / "SKILL.md").string() + ": No space left on device (os error 28)");
}

}  // namespace
}  // namespace orvane_lib::library
