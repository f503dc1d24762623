// The display-value normalisers and the tag rules, as tables of inputs and outcomes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend/library/display_normalizers.hpp"

namespace orvane_lib::library {
namespace {

using Normalized = std::expected<std::optional<std::string>, std::string>;

// Checks the normalisers with text in and a cleaned value, no value or an error message out. Blank
// input gives no value instead of an error, and the length limits count characters, not bytes,
// which is why this helper builds long strings from multi-byte pieces. The tag tests turn on
// order: where a list breaks two rules, the expected message shows which one is met first.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(DisplayNormalizers, NamesAndDescriptionsAreTrimmedAndCountedInCharacters) {
    EXPECT_EQ(normalize_display_name(std::nullopt), Normalized(std::nullopt));
    // The ideographic space is trimmed like ASCII blanks, and nothing is left.
    EXPECT_EQ(normalize_display_name("  \u3000 "), Normalized(std::nullopt));
    EXPECT_EQ(normalize_display_name("\u00a0 Name \n"), Normalized("Name"));
    // 120 of these characters are 360 bytes in UTF-8 and still pass, while one more is refused.
    EXPECT_EQ(normalize_display_name(repeat("名", 120)), Normalized(repeat("名", 120)));
    EXPECT_EQ(normalize_display_name(repeat("名", 121)).error(), "显示名称最长 120 个字符");
    EXPECT_EQ(normalize_display_description(repeat("é", 2000)), Normalized(repeat("é", 2000)));
    EXPECT_EQ(normalize_display_description(repeat("é", 2001)).error(), "技能简介最长 2000 个字符");
}

TEST(DisplayNormalizers, VersionsAreThreeDigitRunsAfterLeadingVs) {
    // Blanks are trimmed first, then every leading v or V: " vV1.2.3 " becomes "1.2.3". Leading
    // zeros are kept, and only v's leave no value.
    const std::vector<std::pair<std::string, Normalized>> cases = {
        {"1.0.0", "1.0.0"},  {"v1.0.0", "1.0.0"},   {"V01.002.3", "01.002.3"}, {" vV1.2.3 ", "1.2.3"},
        {"v", std::nullopt}, {"vVv", std::nullopt}, {"   ", std::nullopt},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(normalize_display_version(input), expected) << input;
    // "v 1.0.0" fails because the blank after the v is no longer at the edge when trimming is
    // done. The message quotes the input with its v.
    for (std::string bad : {"1.0", "1.0.0.0", "1..0", "1.0.0-beta", "1.0.x", "v 1.0.0", ".1.0", "1.0."}) {
        EXPECT_EQ(normalize_display_version(bad).error(), "版本号格式错误，请使用 semver 格式（如 1.0.0）：" + bad)
            << bad;
    }
}

TEST(DisplayNormalizers, TagRulesInTheirOrder) {
    // Duplicates and unknown tags are met in list order, so the second and third rows differ only
    // by which comes first. Having four second-level tags is reported before the missing
    // first-level one.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"ai-agent", "ai-agent"}, "标签重复: ai-agent"},
        {{"ai-agent", "ai-agent", "nope"}, "标签重复: ai-agent"},
        {{"nope", "ai-agent", "ai-agent"}, "未知标签: nope"},
        {{"AI-AGENT"}, "未知标签: AI-AGENT"},
        {{"ai-agent", "development"}, "一级标签最多选择 1 个"},
        {{"tool-calling", "agent-framework", "task-automation", "memory-augmentation"}, "二级标签最多选择 3 个"},
        {{"ai-agent", "tool-calling", "agent-framework", "task-automation", "memory-augmentation"},
         "二级标签最多选择 3 个"},
        {{"tool-calling"}, "选择二级标签前必须先选择其一级分类"},
        {{"development", "tool-calling"}, "标签 tool-calling 不属于所选一级分类"},
    };
    for (const auto& [tags, error] : refused) {
        auto result = validate_library_skill_tags(tags);
        ASSERT_FALSE(result) << error;
        EXPECT_EQ(result.error(), error);
    }
    // No tags at all is valid, and a second-level tag may stand before its first-level one.
    for (const auto& tags : std::vector<std::vector<std::string>>{{},
                                                                  {"ai-agent"},
                                                                  {"ai-agent", "tool-calling"},
                                                                  {"tool-calling", "ai-agent", "agent-framework"}}) {
        EXPECT_TRUE(validate_library_skill_tags(tags));
    }
}

}  // namespace
}  // namespace orvane_lib::library
