// The compiled-in tag vocabulary: its order, levels and parents, and the exact slug lookup.
#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

#include "backend/records/skill_tags.hpp"

namespace orvane_lib {
namespace {

// Walks the tag table by position in blocks of nine, a category followed by its eight tags, and
// then tries the slug lookup. The order of the table is thus part of what is tested, and moving an
// entry breaks it.
TEST(SkillTagsTest, TwelveCategoriesEachFollowedByItsEightTags) {
    const std::vector<std::string_view> categories = {"ai-agent",      "business-operations", "content-creation",
                                                      "data-analysis", "design-media",        "development",
                                                      "education",     "it-ops-security",     "knowledge-management",
                                                      "life-services", "office-productivity", "industry-professional"};
    std::set<std::string_view> slugs;
    for (std::size_t c = 0; c < categories.size(); ++c) {
        // Block c starts at c * 9: the second category is at index 9 with its tags at 10 to 17,
        // and the last tag read is at 107.
        const auto& category = records::SKILL_TAGS[c * 9];
        EXPECT_EQ(category.slug, categories[c]);
        EXPECT_EQ(category.level, 1);
        EXPECT_EQ(category.parent, "");
        for (std::size_t i = 1; i <= 8; ++i) {
            const auto& tag = records::SKILL_TAGS[c * 9 + i];
            EXPECT_EQ(tag.level, 2) << tag.slug;
            EXPECT_EQ(tag.parent, categories[c]) << tag.slug;
        }
    }
    for (const auto& tag : records::SKILL_TAGS) slugs.insert(tag.slug);
    // A set drops duplicates, so equal sizes mean that no slug occurs twice, across categories and
    // tags alike.
    EXPECT_EQ(slugs.size(), records::SKILL_TAGS.size());

    ASSERT_NE(records::find_skill_tag("tool-calling"), nullptr);
    EXPECT_EQ(records::find_skill_tag("tool-calling")->parent, "ai-agent");
    EXPECT_EQ(records::find_skill_tag("risk-management")->parent, "industry-professional");
    // The lookup neither folds case nor trims spaces; a near match gives a null pointer.
    EXPECT_EQ(records::find_skill_tag("AI-Agent"), nullptr);
    EXPECT_EQ(records::find_skill_tag(" ai-agent"), nullptr);
}

}  // namespace
}  // namespace orvane_lib
