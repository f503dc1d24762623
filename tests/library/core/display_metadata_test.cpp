// The display-value normalisers, the tag rules, and the edit of one library skill's display
// values and tags against a real database.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/core/display_metadata.hpp"
#include "tests/db/local_management/db_fixture.hpp"

namespace orvane_lib::library {
namespace {

using Normalised = std::expected<std::optional<std::string>, std::string>;
using Texts = std::vector<std::string>;

// Checks the rules for user-edited display values and tags, first as pure functions and then
// through an edit of a stored skill. The normalisers return a cleaned value, nothing for blank
// input, or an error text, and the tag validator reports one error by a fixed precedence. The
// DisplayEdit tests insert one skill, apply edits and read the columns and tags back as compact
// strings. They also pin down what is already stored when an edit fails: bad input changes
// nothing, while a database error can leave earlier writes in place.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(DisplayValues, NamesAndDescriptionsAreTrimmedAndLimitedInCharactersNotBytes) {
    EXPECT_EQ(normalize_display_name(std::nullopt), Normalised(std::nullopt));
    EXPECT_EQ(normalize_display_name(""), Normalised(std::nullopt));
    // U+3000 (ideographic space) and U+00A0 carry the White_Space property.
    EXPECT_EQ(normalize_display_name(" \t\u3000\u00a0\n"), Normalised(std::nullopt));
    // Only the ends are trimmed; the double space inside the name stays.
    EXPECT_EQ(normalize_display_name("\u3000 Demo  x \n"), Normalised("Demo  x"));

    // Three bytes each, one character each.
    EXPECT_EQ(normalize_display_name(" " + repeat("名", 120) + " "), Normalised(repeat("名", 120)));
    EXPECT_EQ(normalize_display_name(repeat("名", 121)), Normalised(std::unexpected("显示名称最长 120 个字符")));
    // Here bytes and characters agree, and 121 is refused just as it is for the three-byte
    // character.
    EXPECT_EQ(normalize_display_name(repeat("a", 121)), Normalised(std::unexpected("显示名称最长 120 个字符")));

    EXPECT_EQ(normalize_display_description(repeat("简", 2000)), Normalised(repeat("简", 2000)));
    EXPECT_EQ(normalize_display_description(repeat("简", 2001)),
              Normalised(std::unexpected("技能简介最长 2000 个字符")));
    EXPECT_EQ(normalize_display_description("  "), Normalised(std::nullopt));
}

TEST(DisplayValues, VersionsKeepOnlyThreeDigitRunsAfterTheLeadingLetters) {
    // Surrounding blanks go first, then any run of "v" in either case. " vVv " leaves nothing and
    // counts as absent, while "V01.002.3" gives "01.002.3" because leading zeros are kept.
    const struct {
        std::optional<std::string> input;
        std::optional<std::string> stored;
    } accepted[] = {
        {std::nullopt, std::nullopt}, {"", std::nullopt},       {"v", std::nullopt},       {" vVv ", std::nullopt},
        {"1.0.0", "1.0.0"},           {"v1.0.0", "1.0.0"},      {"V01.002.3", "01.002.3"}, {"vV1.2.3", "1.2.3"},
        {" v1.2.3 ", "1.2.3"},        {"10.20.30", "10.20.30"},
    };
    for (const auto& c : accepted) EXPECT_EQ(normalize_display_version(c.input), Normalised(c.stored)) << *c.input;

    // "v 1.0.0" fails because blanks after the letter are not trimmed, "a1.0.0" because only "v"
    // is stripped, and the last entry because its digits are full-width. The message repeats the
    // input untrimmed, so " 1.0.0." keeps its leading space.
    for (const std::string bad : {"1.0", "1.0.0.0", "1..0", "1.0.0-beta", "1.0.x", "v 1.0.0", " 1.0.0.", ".1.0",
                                  "1.0.0+build", "a1.0.0", "１.０.０"}) {
        EXPECT_EQ(normalize_display_version(bad),
                  Normalised(std::unexpected("版本号格式错误，请使用 semver 格式（如 1.0.0）：" + bad)))
            << bad;
    }
}

TEST(DisplayTags, RulesApplyInTheirOrder) {
    // The precedence is: repeated or unknown slugs in list order, more than one first-level tag,
    // more than three second-level tags, no first-level tag, and last a second-level tag from
    // another category. Four second-level tags without a first-level one therefore report the
    // count, not the missing category. Slugs are matched exactly, with no trimming or case
    // folding, and the order of a valid list does not matter.
    const struct {
        Texts tags;
        std::string error;  // empty: valid
    } cases[] = {
        {{}, ""},
        {{"ai-agent"}, ""},
        {{"ai-agent", "tool-calling"}, ""},
        {{"tool-calling", "ai-agent"}, ""},
        {{"development", "code-review", "bug-fix", "git-assistant"}, ""},
        {{"ai-agent", "ai-agent"}, "标签重复: ai-agent"},
        {{"AI-AGENT"}, "未知标签: AI-AGENT"},
        {{" ai-agent"}, "未知标签:  ai-agent"},
        // The repeat is met before the later unknown slug, and both before the count rules.
        {{"ai-agent", "development", "ai-agent", "nope"}, "标签重复: ai-agent"},
        {{"ai-agent", "development", "nope"}, "未知标签: nope"},
        {{"ai-agent", "development"}, "一级标签最多选择 1 个"},
        {{"ai-agent", "development", "tool-calling", "bug-fix", "code-review", "devops"}, "一级标签最多选择 1 个"},
        {{"ai-agent", "tool-calling", "task-automation", "agent-framework", "memory-augmentation"},
         "二级标签最多选择 3 个"},
        {{"tool-calling", "task-automation", "agent-framework", "memory-augmentation"}, "二级标签最多选择 3 个"},
        {{"tool-calling"}, "选择二级标签前必须先选择其一级分类"},
        {{"development", "tool-calling"}, "标签 tool-calling 不属于所选一级分类"},
        {{"development", "bug-fix", "tool-calling", "devops"}, "标签 tool-calling 不属于所选一级分类"},
    };
    for (const auto& c : cases) {
        const auto result = validate_library_skill_tags(c.tags);
        if (c.error.empty()) EXPECT_TRUE(result) << result.error();
        else EXPECT_EQ(result, (std::expected<void, std::string>(std::unexpected(c.error))));
    }
}

class DisplayEdit : public db::testing::DbTest {
protected:
    void SetUp() override {
        // This override replaces the base set-up, so the base version has to be called explicitly.
        DbTest::SetUp();
        auto record = skill("s1", "demo", "demo");
        record.title = "From SKILL.md";
        record.description = "desc";
        record.version = "0.1.0";
        // One first-level tag and one of its second-level tags, which are stored in slots 1 and 2.
        record.tags = {"ai-agent", "tool-calling"};
        ASSERT_TRUE(db::insert_library_skill(db(), record));
    }
    std::expected<void, std::string> edit(DisplayMetadataEdit e, std::string_view id = "s1") {
        return set_library_skill_display_metadata(db(), id, e);
    }
    // Joins the three original columns and the three display columns. NULL would make the whole
    // SQL string NULL, so the display columns, which start out unset, are shown as "-".
    std::string row() {
        return text(
                   "SELECT title || '|' || description || '|' || version || '|' || IFNULL(display_name, '-') || '|' "
                   "|| IFNULL(display_description, '-') || '|' || IFNULL(display_version, '-') "
                   "FROM library_skills WHERE id = 's1'")
            .value_or("<none>");
    }
    std::string tags() {
        return text(
                   "SELECT IFNULL(group_concat(slot || ':' || tag_slug, ' '), '') FROM "
                   "(SELECT slot, tag_slug FROM library_skill_tags WHERE library_skill_id = 's1' ORDER BY slot)")
            .value_or("<none>");
    }
};

TEST_F(DisplayEdit, SetsOnlyTheDisplayColumnsAndKeepsWhatIsAbsent) {
    // Members left out of the initialiser are absent, so the description stays unset. The stored
    // name and version are the normalised forms.
    ASSERT_TRUE(edit({.display_name = "  Mine ", .display_version = "v2.0.1"}));
    EXPECT_EQ(row(), "From SKILL.md|desc|0.1.0|Mine|-|2.0.1");

    // Absent, blank and letter-only values keep the stored ones; none can be cleared.
    ASSERT_TRUE(edit({.display_name = " ", .display_description = "About", .display_version = "v"}));
    EXPECT_EQ(row(), "From SKILL.md|desc|0.1.0|Mine|About|2.0.1");
    EXPECT_EQ(tags(), "1:ai-agent 2:tool-calling") << "no tags argument leaves the tags";

    // The second-level tag comes first here, yet the first-level tag still takes slot 1.
    ASSERT_TRUE(edit({.tags = Texts{"tool-calling", "ai-agent"}}));
    EXPECT_EQ(tags(), "1:ai-agent 2:tool-calling");
    ASSERT_TRUE(edit({.tags = Texts{"development", "bug-fix", "code-review"}}));
    EXPECT_EQ(tags(), "1:development 2:bug-fix 3:code-review");
    // An empty list is not the same as an absent one: it removes all the tags.
    ASSERT_TRUE(edit({.tags = Texts{}}));
    EXPECT_EQ(tags(), "");
}

TEST_F(DisplayEdit, ARefusedInputOrAnUnknownIdWritesNothing) {
    // A marker value makes any write that renews the timestamp visible, even if it changes no
    // other column.
    exec("UPDATE library_skills SET updated_at = 'before' WHERE id = 's1'");
    const auto untouched = [&] {
        EXPECT_EQ(row(), "From SKILL.md|desc|0.1.0|-|-|-");
        EXPECT_EQ(tags(), "1:ai-agent 2:tool-calling");
        EXPECT_EQ(text("SELECT updated_at FROM library_skills WHERE id = 's1'"), "before");
    };
    // Each value is checked before anything is written, the tags last.
    EXPECT_EQ(edit({.display_name = "ok", .display_version = "1.0", .tags = Texts{"nope"}}).error(),
              "版本号格式错误，请使用 semver 格式（如 1.0.0）：1.0");
    untouched();
    EXPECT_EQ(edit({.display_name = "ok", .tags = Texts{"development", "tool-calling"}}).error(),
              "标签 tool-calling 不属于所选一级分类");
    untouched();

    // The input is valid, so the error comes from the missing record alone.
    EXPECT_EQ(edit({.display_name = "ok", .tags = Texts{}}, "missing").error(), "库记录不存在");
    // An edit that changes nothing still requires the record to exist.
    EXPECT_EQ(edit({}, "missing").error(), "库记录不存在");
    untouched();
    // Counts the tags of all skills, so rows written under the unknown id would show up as well.
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skill_tags"), 2);
}

TEST_F(DisplayEdit, AFailedTagWriteKeepsTheValuesAndReportsTheDatabaseText) {
    // Only slot 2 is refused, so the write for slot 1 succeeds and the failure falls in the middle
    // of the tag list.
    exec(
        "CREATE TRIGGER refuse_tag BEFORE INSERT ON library_skill_tags WHEN NEW.slot = 2 "
        "BEGIN SELECT RAISE(ABORT, 'tag write refused'); END;");
    EXPECT_EQ(edit({.display_name = "Mine", .tags = Texts{"development", "bug-fix"}}).error(),
              "sqlite error: tag write refused");
    // The display name was written before the tags and is not rolled back, and the earlier tags
    // are already gone. Callers cannot read an error as "nothing changed".
    EXPECT_EQ(row(), "From SKILL.md|desc|0.1.0|Mine|-|-");
    EXPECT_EQ(tags(), "1:development") << "rows written before the failure stay";

    // This trigger stops any update of the skill row, which comes before the tag step. The empty
    // tag list would otherwise have cleared the remaining tag.
    exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON library_skills BEGIN SELECT RAISE(ABORT, 'no update'); END;");
    EXPECT_EQ(edit({.display_name = "Other", .tags = Texts{}}).error(), "sqlite error: no update");
    EXPECT_EQ(tags(), "1:development") << "the tags are not touched after a failed value update";
}

}  // namespace
}  // namespace orvane_lib::library
