// Deploying and removing through the commands: exact answers, journal rows, and what disk and
// database hold afterwards.
#include <string>

#include <gtest/gtest.h>

#include "tests/commands/library/deployment_command_fixture.hpp"

namespace {

using namespace deploycmdtest;

TEST_F(DeploymentCommands, AddAnswersOneResultPerTargetAndCompletesTheJournal) {
    auto answer = answer_of("add_library_skill_deployment", {{"librarySkillId", x_},
                                                             {"targetInstanceIds", {"nope:x", claude_id()}},
                                                             {"targetProjectRoots", {project_.string()}},
                                                             {"replaceConflicts", false}});
    auto results = Json::parse(answer);
    ASSERT_EQ(results.size(), 3U) << answer;
    // The first entry as written, keys in their order.
    EXPECT_EQ(answer.substr(0, answer.find('}') + 1),
              R"([{"targetKind":"agent_global","targetInstanceId":"nope:x","targetProjectRoot":null,)"
              R"("deploymentId":"","targetPath":"","success":false,"error":"未检测到智能体实例: nope:x"})");
    EXPECT_EQ(results[1]["targetPath"], (claude_ / "demo-skill").string());
    EXPECT_EQ(stdfs::read_symlink(claude_ / "demo-skill"), library_folder_);
    const auto copy = project_ / ".agents" / "skills" / "demo-skill";
    EXPECT_EQ(results[2]["targetPath"], copy.string());
    EXPECT_EQ(libtest::read(copy / "SKILL.md"), libtest::kDemoSkillMd);
    EXPECT_EQ(text("SELECT scope || '/' || mode FROM skill_deployments WHERE id = '" +
                   results[2]["deploymentId"].get<std::string>() + "'"),
              "project/copy");
    EXPECT_EQ(journal(), "library_deploy|completed|completed|");

    EXPECT_EQ(answer_of("add_library_skill_deployment", {{"librarySkillId", x_},
                                                         {"targetInstanceIds", Json::array()},
                                                         {"targetProjectRoots", Json::array()}}),
              "[]");
    EXPECT_EQ(error_of("add_library_skill_deployment", {{"librarySkillId", "nope"},
                                                        {"targetInstanceIds", Json::array()},
                                                        {"targetProjectRoots", Json::array()}}),
              "库记录不存在");
    EXPECT_EQ(journal(), "library_deploy|failed|failed|库记录不存在");
    EXPECT_EQ(text("SELECT IFNULL(library_skill_id, 'NULL') FROM library_operations ORDER BY rowid DESC LIMIT 1"),
              "NULL");
}

}  // namespace
