// Folder slugs from human names, and the unique allocation.
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/sync/slugs.hpp"

namespace folders_test {
namespace {

using orvane_lib::sync::allocate_unique_slug;
using orvane_lib::sync::base_slug;

// Pins how a human name becomes a folder slug and how a free slug is found. base_slug is compared
// with a table; allocate_unique_slug gets a callback that says whether a candidate is taken, and
// the tests record its questions to check their order and number. Device names such as nul or com0
// gain an underscore when they are the whole slug, while aux.md simply becomes aux-md.
TEST(Slugs, BaseSlugFollowsTheNameRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"My Skill!", "My-Skill"},
        {"a--b", "a-b"},
        {".hidden", "hidden"},
        {"-.a", "a"},
        {"a.-.b", "a.-.b"},
        {"Ünïcode Name", "n-code-Name"},
        {"技能", "skill"},
        {"!!!", "skill"},
        {"...", "skill"},
        {"", "skill"},
        {"nul", "nul_"},
        {"CON", "CON_"},
        {"con.", "con_"},
        {"LPT10", "LPT10"},
        {"COMX", "COMX"},
        {"aux.md", "aux-md"},
        {"Com1.tar.gz", "Com1-tar-gz"},
        {"Com1.backup", "Com1-backup"},
        {"lpt9", "lpt9_"},
        {"com0", "com0_"},
        {"under_score.v2", "under_score.v2"},
        {"  spaced  out  ", "spaced-out"},
    };
    for (const auto& [name, slug] : cases) EXPECT_EQ(base_slug(name), slug) << name;
}

TEST(Slugs, NumbersCandidatesInOrder) {
    std::vector<std::string> asked;
    const std::set<std::string> taken = {"skill", "skill-2"};
    // The first candidate carries no number and the next one starts at 2, so with two names taken
    // the third question finds the free one.
    auto slug = allocate_unique_slug("!!!", [&](std::string_view c) {
        asked.emplace_back(c);
        return taken.contains(std::string(c));
    });
    EXPECT_EQ(slug, "skill-3");
    EXPECT_EQ(asked, (std::vector<std::string>{"skill", "skill-2", "skill-3"}));

    EXPECT_EQ(allocate_unique_slug("My Skill", [](std::string_view) { return false; }), "My-Skill");
}

TEST(Slugs, AfterNineHundredNinetyNineAUuidSuffixIsUsedUntested) {
    int asked = 0;
    std::string last;
    auto slug = allocate_unique_slug("pdf", [&](std::string_view c) {
        ++asked;
        last = std::string(c);
        return true;
    });
    // The bare slug and the suffixes 2 to 999 make 999 questions. All are answered as taken, so
    // the returned name is one the callback was not asked about.
    EXPECT_EQ(asked, 999);
    EXPECT_EQ(last, "pdf-999");
    EXPECT_TRUE(std::regex_match(slug, std::regex("pdf-[0-9a-f]{32}"))) << slug;
}

}  // namespace
}  // namespace folders_test
