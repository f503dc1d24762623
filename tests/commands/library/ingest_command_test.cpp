// The ingest command through the real dispatcher, with a detected agent in a temporary home: the
// exact answer, what the library, the place and the journal hold afterwards, and the refusals
// and failures that put everything back.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/library/ingest_fixture.hpp"
#include "tests/support/command_host.hpp"
#include "tests/sync/tree.hpp"

namespace {

using Json = nlohmann::json;
namespace stdfs = std::filesystem;

// Drives `ingest_skill_into_library` with skill folders planted in a temporary home and compares
// the reply, the folders on disk and the database rows. SetUp lays out the agent's folder, `f1`
// plants a skill and `ingest` sends the command. `h_` and `skills_` are the base of the paths the
// tests expect, so they have to be set before a test builds one.
class IngestCommand : public testsupport::CommandHostOn<manifesttest::Tree> {
protected:
    // The home path is canonicalized because the tests compare paths as text: where the temporary
    // directory lies behind a link, the raw spelling would differ. The agent's skills folder is
    // created before the base SetUp, so it is already there when the host starts.
    void SetUp() override {
        h_ = stdfs::canonical(home.home());
        skills_ = h_ / ".codex" / "skills";
        stdfs::create_directories(skills_);
        CommandHostOn::SetUp();
    }

    desktop::Reply ingest(const Json& args) { return call("ingest_skill_into_library", args); }

    // The text written is the same for any folder, so two folders planted this way hold identical
    // skills. The path comes back so that planting and naming fit in one expression.
    stdfs::path f1(const stdfs::path& at) {
        libtest::write(at / "SKILL.md", libtest::kDemoSkillMd);
        return at;
    }

    stdfs::path h_;
    stdfs::path skills_;
};

TEST_F(IngestCommand, AnswersTheNewSkillAndLinksThePlace) {
    const auto demo = f1(skills_ / "demo");
    auto reply = ingest({{"paths", {demo.string()}}, {"workspaceId", "ws1"}});
    ASSERT_TRUE(reply.ok) << reply.error_text();
    // The id is new on each run, so it is taken from the reply and then spliced into the expected
    // texts.
    const std::string id = Json::parse(reply.json)["librarySkillId"];
    const auto folder = h_ / ".agents" / "skills" / ".spaces" / "ws1" / "demo-skill";
    // The whole text is compared, so key order and explicit nulls count too. The source folder is
    // `demo`, but the library folder takes the slug `demo-skill`.
    EXPECT_EQ(reply.json, R"({"librarySkillId":")" + id + R"(","slug":"demo-skill","libraryPath":")" + folder.string() +
                              R"(","ingestedPaths":[")" + demo.string() +
                              R"("],"frozenPaths":[],"icon":null,"iconSource":null,"coverBlobRef":null,)"
                              R"("displayStyle":"icon","iconTone":4,"tags":[]})");
    // `read_symlink` returns the stored target without resolving it, so the link has to hold
    // exactly this absolute path.
    EXPECT_EQ(stdfs::read_symlink(demo), folder);
    EXPECT_EQ(text("SELECT scope || '|' || agent_instance_id || '|' || mode || '|' || health_status || '|' || "
                   "deployed_hash FROM skill_deployments"),
              "agent_global|codex:" + (h_ / ".codex").string() + "|symlink|ok|" +
                  std::string(manifesttest::kDemoContentHash));
    // In SQL, `||` with a NULL operand gives NULL. Without COALESCE the empty `last_error` of a
    // successful run would blank out the whole row.
    EXPECT_EQ(text("SELECT operation_type || '|' || phase || '|' || status || '|' || library_skill_id || '|' || "
                   "source_path || '|' || COALESCE(last_error, 'none') FROM library_operations"),
              "library_ingest|completed|completed|" + id + "|" + demo.string() + "|none");
    EXPECT_EQ(text("SELECT metadata_json FROM local_audit_events WHERE operation = 'library_ingest'"),
              R"({"frozenPaths":[],"ingestedPaths":[")" + demo.string() + R"("],"slug":"demo-skill"})");
}

TEST_F(IngestCommand, RefusalsAndFailuresLeaveAFailedJournalRowAndTheFoldersAsTheyWere) {
    const auto demo = f1(skills_ / "demo");
    const auto deeper = f1(skills_ / "z" / "demo");
    const auto before = libtest::tree(skills_);
    struct Case {
        Json args;
        std::string error_prefix;
    };
    // The cases fail at different depths: an empty path list, a style whose capital letter makes
    // it unknown, and two identical skills that get as far as a UNIQUE constraint while
    // deployments are registered. The last one tests putting the folders back.
    const std::vector<Case> cases = {
        {{{"paths", Json::array()}, {"workspaceId", "ws1"}}, "请选择至少一个要入库的技能目录"},
        {{{"paths", {demo.string()}}, {"workspaceId", "ws1"}, {"overrides", {{"displayStyle", "Cover"}}}},
         "未知展示样式: Cover"},
        {{{"paths", {demo.string(), deeper.string()}}, {"workspaceId", "ws1"}},
         "部署登记失败，已恢复原目录: sqlite error: UNIQUE constraint failed"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto reply = ingest(c.args);
        ASSERT_FALSE(reply.ok) << c.error_prefix;
        EXPECT_TRUE(reply.error_text().starts_with(c.error_prefix)) << reply.error_text();
        EXPECT_EQ(libtest::tree(skills_), before) << c.error_prefix;
        EXPECT_TRUE(libtest::orvane_entries(h_).empty()) << c.error_prefix;
        EXPECT_FALSE(stdfs::exists(h_ / ".agents" / "skills" / ".spaces" / "ws1" / "demo-skill"));
        // Rows pile up over the loop, so after case `i` there are `i + 1` of them, all failed: the
        // third case expects `3|3`.
        EXPECT_EQ(text("SELECT COUNT(*) || '|' || SUM(status = 'failed' AND phase = 'failed') FROM library_operations"),
                  std::to_string(i + 1) + "|" + std::to_string(i + 1));
        EXPECT_EQ(text("SELECT last_error FROM library_operations ORDER BY rowid DESC LIMIT 1"), reply.error_text());
    }
    // Checked after the last case, whose error comes from the database itself, so a half-finished
    // registration would show up here.
    EXPECT_EQ(text("SELECT COUNT(*) || '' FROM library_skills"), "0");
    EXPECT_EQ(text("SELECT COUNT(*) || '' FROM skill_deployments"), "0");
    // The oldest row belongs to the case with no paths, so it has no source to record; `text`
    // shows SQL NULL as `NULL`.
    EXPECT_EQ(text("SELECT source_path FROM library_operations ORDER BY rowid LIMIT 1"), "NULL");
}

// Unlike the unknown style above, which is journaled as a failure, a value that cannot be
// converted stops the command earlier. 256 is one more than an unsigned 8-bit number can hold.
TEST_F(IngestCommand, MalformedArgumentsFailBeforeAnyJournalRow) {
    auto reply = ingest({{"paths", {"x"}}, {"workspaceId", "ws1"}, {"overrides", {{"iconTone", 256}}}});
    ASSERT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error_text().starts_with("invalid args `overrides` for command `ingest_skill_into_library`"))
        << reply.error_text();
    EXPECT_EQ(text("SELECT COUNT(*) || '' FROM library_operations"), "0");
}

}  // namespace
