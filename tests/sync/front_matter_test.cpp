// The SKILL.md front-matter reader over the shapes hand-written files take.
#include <gtest/gtest.h>

#include <string>

#include "backend/sync/front_matter.hpp"

namespace {

using orvane_lib::sync::parse_skill_front_matter;
using orvane_lib::sync::SkillFrontMatter;

// Runs one table of small texts through parse_skill_front_matter and compares each result with a
// whole expected SkillFrontMatter. A row names just the fields it expects, and the others keep
// their defaults, so a field filled by mistake fails the row as well. The rows cover which opening
// line counts, where reading stops, and how keys and values are trimmed, unquoted and overwritten.
TEST(FrontMatter, ReadsTheFiveKeysOfSimpleLines) {
    struct Case {
        std::string_view label;
        std::string text;
        SkillFrontMatter expected;
    };
    // Trimming comes before the test for emptiness: "'' inside quotes shrinks to nothing, so name
    // stays unset until the next line gives real. Blanks around a key go too, which is why slug :
    // c sets slug. In the byte escapes a hex digit right after \xBF would be read as part of the
    // escape; the t of tag and the hyphen are not hex digits, so they end it.
    const Case cases[] = {
        {"all five, CRLF breaks",
         "---\r\nname: pdf\r\nslug: pdf-tools\r\ndescription: Reads PDFs\r\nversion: 1.2.0\r\nicon: 📄\r\n---\r\nbody\r\n",
         {"pdf", "pdf-tools", "Reads PDFs", "1.2.0", "📄"}},
        {"hyphens with spaces around them", "  ---  \nname: a\n---\n", {.name = "a"}},
        {"byte-order mark before the hyphens", "\xEF\xBB\xBF---\nname: a\n---\n", {}},
        {"text before the hyphens", "\n---\nname: a\n---\n", {}},
        {"empty text", "", {}},
        {"no closing line: fields up to the end", "---\nname: a\nversion: 2", {.name = "a", .version = "2"}},
        {"stops at the closing line", "---\nname: a\n---\nversion: 9\n", {.name = "a"}},
        {"unpaired quotes at both ends go", "---\nname: \"'Deep Work'\n---", {.name = "Deep Work"}},
        {"a quote inside stays", "---\ndescription: It's fine\n---", {.description = "It's fine"}},
        {"only quotes leaves the field; a later line sets it", "---\nname: \"''\"\nname: real\n---", {.name = "real"}},
        {"an empty later value keeps the earlier one", "---\nname: first\nname:   \n---", {.name = "first"}},
        {"a later value replaces an earlier one", "---\nname: first\nname: second\n---", {.name = "second"}},
        {"further colons belong to the value",
         "---\ndescription: Use: when needed: always\n---",
         {.description = "Use: when needed: always"}},
        {"keys are case-sensitive and quoted keys match nothing",
         "---\nName: a\n\"slug\": b\nslug : c\n---",
         {.slug = "c"}},
        {"lines without a colon are ignored", "---\njust words\nicon: x\n---", {.icon = "x"}},
        {"Unicode white space is trimmed, U+FEFF is not",
         "---\nname:\u3000wide\u00A0\nslug: \xEF\xBB\xBFtag\n---",
         {.name = "wide", .slug = "\xEF\xBB\xBFtag"}},
        {"a nested line stands alone", "---\nname: a\n  version: 3\n---", {.name = "a", .version = "3"}},
    };
    // EXPECT_EQ lets the later rows run after a failure, and the label tells which row it was.
    for (const auto& c : cases) EXPECT_EQ(parse_skill_front_matter(c.text), c.expected) << c.label;
}

}  // namespace
