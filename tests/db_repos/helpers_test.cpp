// The small pure services the repositories lean on: the tag vocabulary, the default icon tone,
// the stored path form, library-relative paths and the staged icon reference check.
#include <gtest/gtest.h>

#include <set>

#include "backend/library/space_paths.hpp"
#include "backend/records/icon_tone.hpp"
#include "backend/records/skill_tags.hpp"
#include "backend/records/staged_icon_reference.hpp"
#include "backend/text/display_path.hpp"

namespace orvane_lib {
namespace {

// Feeds fixed inputs to functions without side effects and compares each result with a written-out
// value, so no test needs setup or depends on another. The functions that can refuse their input
// return either a value or an error text, and the refusals are compared in full, including the
// offending input they quote. The tag table is flat: category c sits at index c * 9 and its eight
// tags at c * 9 + 1 to c * 9 + 8, so an entry inserted in the middle shifts the blocks behind it.
TEST(SkillTagsTest, TwelveCategoriesEachFollowedByItsEightTags) {
    const std::vector<std::string_view> categories = {"ai-agent",      "business-operations", "content-creation",
                                                      "data-analysis", "design-media",        "development",
                                                      "education",     "it-ops-security",     "knowledge-management",
                                                      "life-services", "office-productivity", "industry-professional"};
    std::set<std::string_view> slugs;
    for (std::size_t c = 0; c < categories.size(); ++c) {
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
    // A set drops duplicates, so equal sizes prove that no slug occurs twice, not even once as a
    // category and once as a tag.
    for (const auto& tag : records::SKILL_TAGS) slugs.insert(tag.slug);
    EXPECT_EQ(slugs.size(), records::SKILL_TAGS.size());

    ASSERT_NE(records::find_skill_tag("tool-calling"), nullptr);
    EXPECT_EQ(records::find_skill_tag("tool-calling")->parent, "ai-agent");
    EXPECT_EQ(records::find_skill_tag("risk-management")->parent, "industry-professional");
    // The lookup compares slugs exactly: neither letter case nor a leading space is evened out,
    // and a miss is a null pointer.
    EXPECT_EQ(records::find_skill_tag("AI-Agent"), nullptr);
    EXPECT_EQ(records::find_skill_tag(" ai-agent"), nullptr);
}

TEST(DefaultIconToneTest, HashesUtf16UnitsOfTheChosenText) {
    struct Case {
        std::string_view primary;
        std::string_view fallback;
        int tone;
    };
    // The tone is a 32-bit FNV-1a hash modulo 12 plus 1, so it lies between 1 and 12. "a" hashes
    // to 3826002220, which leaves 4 and gives tone 5.
    const Case cases[] = {
        {"", "", 2},                       // the offset basis alone: 2166136261 % 12 + 1
        {"abc", "", 12},                   // 440920331
        {"   ", "abc", 12},                // a blank primary gives way to the fallback
        {" a", "abc", 3},                  // a primary with content is hashed untrimmed
        {"a", "", 5},
        {"😀", "", 9},                     // two surrogate units, not one code point (which would give 12)
        {"技能", "", 11},                  // UTF-16 units, not UTF-8 bytes (which would give 10)
    };
    for (const auto& c : cases) EXPECT_EQ(records::default_icon_tone(c.primary, c.fallback), c.tone) << c.primary;
}

TEST(DisplayPathTest, DropsPrefixesAndTrailingSeparators) {
    // Trailing separators of either kind go, but a root keeps one, since "C:" or an empty path
    // would mean something else. The UNC form of the prefix becomes two backslashes instead of
    // vanishing, which keeps the result a network path.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"(\\?\C:\agents\skills\demo\)", R"(C:\agents\skills\demo)"},
        {R"(\\?\UNC\srv\share\repo)", R"(\\srv\share\repo)"},
        {R"(C:\)", R"(C:\)"},
        {R"(\\?\C:\)", R"(C:\)"},
        {R"(C:\\)", R"(C:\)"},
        {"/home/u/skills//", "/home/u/skills"},
        {"/", "/"},
        {"//", "/"},
        {"a\\/", "a"},
        {"", ""},
    };
    for (const auto& [input, stored] : cases) EXPECT_EQ(text::path_to_display_string(input), stored) << input;
    EXPECT_EQ(text::path_to_display_string(std::filesystem::path("/x/y/")), "/x/y");
    // The byte ff cannot occur in UTF-8, so it becomes U+FFFD, and the slash behind it is still
    // dropped.
    EXPECT_EQ(text::path_to_display_string(std::string_view("/bad\xff/")), "/bad\xEF\xBF\xBD");
}

TEST(SpacePathsTest, SegmentsAreCheckedBeforeJoining) {
    EXPECT_EQ(library::join_library_rel_path("/lib", ".spaces/w1/pdf").value(),
              std::filesystem::path("/lib/.spaces/w1/pdf"));
    // Three dots are an ordinary file name, unlike the segments "." and ".." refused below.
    EXPECT_EQ(library::join_library_rel_path("/lib", "...").value(), std::filesystem::path("/lib/..."));
    EXPECT_EQ(library::join_library_rel_path("/lib", "").error(), "rel_path 为空");
    // Leading, trailing and doubled slashes each leave an empty segment, which is refused like a
    // backslash or a colon inside one.
    for (std::string_view bad : {"a/", "/a", "a//b", "a/../b", "a\\b", "c:d", "."})
        EXPECT_EQ(library::join_library_rel_path("/lib", bad).error(), "非法 rel_path: " + std::string(bad));

    EXPECT_EQ(library::space_entity_rel_path("w1", ".hidden").value(), ".spaces/w1/.hidden");
    // A leading dot is refused in the workspace id although the slug above may have one.
    EXPECT_EQ(library::space_entity_rel_path(".w", "pdf").error(), "非法 workspace_id: .w");
    EXPECT_EQ(library::space_entity_rel_path("", "pdf").error(), "非法 workspace_id: ");
    EXPECT_EQ(library::space_entity_rel_path("w1", ".").error(), "非法 slug: .");
}

TEST(StagedIconReferenceTest, AcceptsLocalAndSixtyFourHexDigitsOfEitherCase) {
    const std::string mixed = std::string(32, 'A') + std::string(32, '9');
    EXPECT_EQ(records::check_staged_icon_reference("local:" + mixed).value(), mixed);
    // The lengths 63 and 65 sit on either side of the limit; the value ending in "z" has the right
    // length but a digit that is not hexadecimal.
    for (const std::string& bad :
         {"local:" + std::string(63, 'a'), "local:" + std::string(65, 'a'), "LOCAL:" + std::string(64, 'a'),
          "blob:" + std::string(64, 'a'), "local:" + std::string(63, 'a') + "z", std::string()})
        EXPECT_EQ(records::check_staged_icon_reference(bad).error(), "非法的暂存图标引用: " + bad);
}

}  // namespace
}  // namespace orvane_lib
