// Reading pasted text and links into import sources: the stages, their order, de-duplication and
// the warnings; then the link and name rules on their own.
#include <gtest/gtest.h>

#include <string>

#include "backend/records/json/codec.hpp"
#include "backend/skill_import/import_text.hpp"
#include "backend/skill_import/link_reading.hpp"

namespace {

namespace si = orvane_lib::skill_import;
using orvane_lib::context::ImportEndpoints;

// An empty string stands for an absent field and becomes a bare null; a filled one goes in quotes
// as it is. Nothing is escaped, so the values passed here must hold no quote or backslash.
std::string opt(const std::string& value) { return value.empty() ? "null" : "\"" + value + "\""; }

// Builds the expected JSON by hand, and the tests compare it as text, so key order and spacing
// must match the codec exactly. Trailing arguments left out become null: gh("a", "b") ends in
// "branch":null,"commit":null,"subpath":null,"skillFilter":null.
std::string gh(const std::string& owner, const std::string& repo, const std::string& branch = "",
               const std::string& commit = "", const std::string& subpath = "", const std::string& filter = "") {
    return R"({"kind":"github","owner":")" + owner + R"(","repo":")" + repo + R"(","branch":)" + opt(branch) +
           R"(,"commit":)" + opt(commit) + R"(,"subpath":)" + opt(subpath) + R"(,"skillFilter":)" + opt(filter) + "}";
}

// The namespace may be absent and then reads null; the slug is quoted in every case, so an empty
// one would show as "" and not as null.
std::string vr(const std::string& ns, const std::string& slug) {
    return R"({"kind":"veltRama","namespace":)" + opt(ns) + R"(,"slug":")" + slug + "\"}";
}

// Both arguments go inside the brackets unchanged. A caller with several sources or warnings joins
// them with commas itself, and leaving both out gives two empty lists.
std::string out(const std::string& sources, const std::string& warnings = "") {
    return R"({"sources":[)" + sources + R"(],"warnings":[)" + warnings + "]}";
}

// Taken from the library's constants, so a change of wording needs no change here as long as the
// text holds nothing JSON would escape.
const std::string kPlugin = "\"" + std::string(si::kPluginLinkWarning) + "\"";
const std::string kOther = "\"" + std::string(si::kOtherPlatformWarning) + "\"";

// The whole result is compared as one string, so a source in the wrong place, a surplus warning or
// a missing one fails the case just as a wrong field does.
TEST(ImportText, StagesOrderAndDeduplication) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // A filter of 121 characters is refused, but the repository named beside it is still read,
    // without a filter.
    const std::string long_filter(121, 'f');
    // A bare owner/repo counts when it is the whole text, so "owner/repo second" gives nothing.
    // Duplicates are found without regard to case, and the first spelling stays: Owner/repo wins
    // over OWNER/Repo. "--skill" needs no word end after it, so "--skills x" yields the filter
    // "s". In the github: form the part after # is kept when it is hex (ABC1234) and dropped
    // otherwise (xyz1234). A warning appears once per kind, plugin before other platform, and the
    // foreign link beside a GitHub link raises none.
    const Case cases[] = {
        {"", out("")},
        {" \t\n\u3000 ", out("")},
        {"NPX Skills Add Owner/Repo --SKILL=My-Skill", out(gh("Owner", "Repo", "", "", "", "My-Skill"))},
        {"npx skills add owner/repo --skill", out(gh("owner", "repo"))},
        {"npx skills add owner/repo --skill " + long_filter, out(gh("owner", "repo"))},
        {"npx skills add owner/repo --skill a\x01z", out(gh("owner", "repo"))},
        {"npx skills add owner/repo --skill = (alpha),", out(gh("owner", "repo", "", "", "", "alpha"))},
        {"npx skills add owner/repo --skills x", out(gh("owner", "repo", "", "", "", "s"))},
        // The filter is read from its own line only.
        {"npx skills add owner/repo\n--skill x", out(gh("owner", "repo"))},
        {"veltrama install @ns/my-skill", out(vr("ns", "my-skill"))},
        {"Veltrama Install my-skill", out(vr("", "my-skill"))},
        {"github:owner/repo#ABC1234", out(gh("owner", "repo", "", "ABC1234"))},
        {"github:owner/repo#xyz1234", out(gh("owner", "repo"))},
        {"github:owner/repo/tree/dev/skills/a", out(gh("owner", "repo", "", "", "skills/a"))},
        {"git clone --depth 1 https://github.com/owner/repo.git", out(gh("owner", "repo"))},
        {"https://github.com/Owner/repo and https://github.com/OWNER/Repo", out(gh("Owner", "repo"))},
        {"owner/repo", out(gh("owner", "repo"))},
        {"  a/b\n", out(gh("a", "b"))},
        {"owner/repo second", out("")},
        {"owner/repo/tree/main/skills/x", out(gh("owner", "repo", "main", "", "skills/x"))},
        {"see https://mp.weixin.qq.com/s/abc", out("", kOther)},
        {"https://mp.weixin.qq.com/s/abc https://github.com/o/r", out(gh("o", "r"))},
        {"https://veltrama.com/plugins/a https://veltrama.com/plugins/b", out("", kPlugin)},
        {"https://veltrama.com/plugins/a https://zhihu.com/p/1", out("", kPlugin + "," + kOther)},
        {"https://veltrama.com/skills/team/tool", out(vr("team", "tool"))},
        // github:owner/repo is no owner for the install command; the short reference reads it.
        {"npx skills add github:owner/repo --skill x", out(gh("owner", "repo"))},
        // Same repository, another filter: a second source, in stage order.
        {"npx skills add https://github.com/owner/repo --skill x",
         out(gh("owner", "repo", "", "", "", "x") + "," + gh("owner", "repo"))},
        {"“https://github.com/o/r”，", out(gh("o", "r"))},
    };
    const ImportEndpoints endpoints;
    for (const auto& c : cases) {
        EXPECT_EQ(orvane_lib::records::json::to_json(si::parse_import_text(c.text, endpoints)), c.expected)
            << "text: " << c.text;
    }
}

// Phrases that repeat on one line share what follows them: the one "--skill", the next GitHub
// link, the end of a reference's run. Each still reads only its own line and its own token.
TEST(ImportText, RepeatedPhrasesShareTheirLine) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // In the first case both commands take x, the next "--skill" after each on the line; in the
    // second, a/b stops at x and c/d goes on to y. A phrase followed by another phrase names no
    // repository and gives nothing. In "github:a/bgithub:c/d" the first run goes on through the
    // second reference and is refused, yet c/d is still found inside it. With
    // "#abcdef1github:c/d#1234567" the first commit is not hex and is dropped, while a/b itself
    // stays.
    const Case cases[] = {
        {"npx skills add a/b npx skills add c/d --skill x",
         out(gh("a", "b", "", "", "", "x") + "," + gh("c", "d", "", "", "", "x"))},
        {"npx skills add a/b --skill x npx skills add c/d --skill y\nnpx skills add e/f",
         out(gh("a", "b", "", "", "", "x") + "," + gh("c", "d", "", "", "", "y") + "," + gh("e", "f"))},
        {"npx skills add npx skills add a/b --skill x\nnpx skills add c/d --skill y",
         out(gh("a", "b", "", "", "", "x") + "," + gh("c", "d", "", "", "", "y"))},
        // The host inside a word is no link for the scan, only for "git clone".
        {"git clone q git clone mygithub.com/a/b", out(gh("a", "b"))},
        {"git clone q\ngit clone r mygithub.com/c/d", out(gh("c", "d"))},
        {"git clone mygithub.com/a/b git clone x\ngit clone y", out(gh("a", "b"))},
        {"git clone xmygithub.com/a/b", out(gh("a", "b"))},
        {"github:a/bgithub:c/d", out(gh("c", "d"))},
        {"github:a/b#abcdef1github:c/d#1234567\"\"", out(gh("a", "b") + "," + gh("c", "d", "", "1234567"))},
        {"github:\"\"\" github:a/b\"", out(gh("a", "b"))},
    };
    const ImportEndpoints endpoints;
    // The expectation is not fatal, so one run reports every failing text.
    for (const auto& c : cases) {
        EXPECT_EQ(orvane_lib::records::json::to_json(si::parse_import_text(c.text, endpoints)), c.expected)
            << "text: " << c.text;
    }
}

// Trimming works on the ends of a token alone. The keys decide which sources count as the same, so
// what they fold and what they keep apart matters to de-duplication.
TEST(ImportText, TokenTrimAndSourceKeys) {
    // Mixed punctuation is peeled off layer by layer on both sides until a character that belongs
    // to the token is met.
    EXPECT_EQ(si::trim_import_token("(\"[alpha]\"),;"), "alpha");
    // The full-width comma and stop go, but the brackets around b stay, since a and c shield them
    // from the ends.
    EXPECT_EQ(si::trim_import_token("，a(b)c。"), "a(b)c");
    // A token made of punctuation alone trims to nothing, so callers must expect an empty result.
    EXPECT_EQ(si::trim_import_token("\"\""), "");

    using orvane_lib::records::ImportSourceRef;
    // Owner and repository are folded to lower case, while the branch keeps its case. Absent parts
    // still take their place: the three colons after Main stand before an empty commit, subpath
    // and filter, so a value cannot slide into a neighbour's position.
    EXPECT_EQ(si::build_import_source_key(ImportSourceRef{
                  orvane_lib::records::GithubImportSource{.owner = "Octo", .repo = "Demo", .branch = "Main"}}),
              "github:octo:demo:Main:::");
    // Without a namespace its place stays empty, which gives the double colon; the slug is folded
    // to lower case.
    EXPECT_EQ(si::build_import_source_key(
                  ImportSourceRef{orvane_lib::records::VeltramaImportSource{.namespace_ = {}, .slug = "My-Skill"}}),
              "veltrama::my-skill");
    // Folder keys fold case by the Unicode rules, the final sigma included.
    EXPECT_EQ(si::build_import_source_key(
                  ImportSourceRef{orvane_lib::records::FolderImportSource{"/\u00C4/\u039F\u03A3\u039F\u03A3"}}),
              "folder:/\u00E4/\u03BF\u03C3\u03BF\u03C2");
}

// Returns "none" for a refused path, so refusals and sources fit in one table. No filter is
// passed, and skillFilter is therefore null in each expected value.
std::string github_json(std::string_view path, si::LinkForm form = si::LinkForm::Web) {
    auto source = si::parse_github_url(path, form, std::nullopt);
    return source ? orvane_lib::records::json::to_json(orvane_lib::records::ImportSourceRef{*source}) : "none";
}

// Two kinds of failure are kept apart: a bad owner or repository refuses the link as a whole,
// while a bad branch or subpath is dropped and the repository is still returned.
TEST(LinkReading, GithubPaths) {
    struct Case {
        std::string path;
        std::string expected;
    };
    // The branch is one segment, so tree/feature/x/skills/a reads as branch feature and subpath
    // x/skills/a. A hex name such as 0a1b2c3 becomes the commit instead. A blob link gives the
    // folder of its SKILL.md, in either case, and no subpath for another file. A refused branch
    // does not take the subpath with it: tree/a..b/x keeps x. "tree" and the reserved name "about"
    // are matched by exact case, and just one .git ending is removed, so name.git.git leaves
    // name.git.
    const Case cases[] = {
        {"/owner/repo/", gh("owner", "repo")},
        {"//owner//repo", gh("owner", "repo")},
        {"/owner/repo/tree/main/skills/a", gh("owner", "repo", "main", "", "skills/a")},
        {"/owner/repo/tree/0a1b2c3", gh("owner", "repo", "", "0a1b2c3")},
        {"/owner/repo/tree/feature/x/skills/a", gh("owner", "repo", "feature", "", "x/skills/a")},
        {"/owner/repo/blob/main/skills/a/SKILL.md", gh("owner", "repo", "main", "", "skills/a")},
        {"/owner/repo/blob/main/skill.md", gh("owner", "repo", "main")},
        {"/owner/repo/blob/main/docs/README.md", gh("owner", "repo", "main")},
        {"/owner/repo/tree/main/skills/my%20skill", gh("owner", "repo", "main")},
        {"/owner/repo/Tree/main/x", gh("owner", "repo")},
        {"/owner/repo/tree/main/" + std::string(501, 'a'), gh("owner", "repo", "main")},
        {"/owner/repo/tree/main/a/../b", gh("owner", "repo", "main")},
        {"/owner/repo/tree/" + std::string(201, 'b'), gh("owner", "repo")},
        {"/owner/repo/tree/a..b/x", gh("owner", "repo", "", "", "x")},
        {"/owner/repo/tree/" + std::string(201, 'b') + "/skills/a", gh("owner", "repo", "", "", "skills/a")},
        {"/about/repo", "none"},
        {"/About/repo", gh("About", "repo")},
        {"/" + std::string(40, 'o') + "/repo", "none"},
        {"/-abc/repo", "none"},
        {"/owner/name.git.git", gh("owner", "name.git")},
        {"/owner/.git", "none"},
        {"/owner/" + std::string(101, 'r'), "none"},
        {"/owner", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(github_json(c.path), c.expected) << "path: " << c.path;

    std::string deep = "/owner/repo/tree/main";
    // Builds a subpath of 21 segments, one more than is accepted; the subpath is dropped whole and
    // not shortened.
    for (int i = 0; i < 21; ++i) deep += "/s";
    EXPECT_EQ(github_json(deep), gh("owner", "repo", "main"));
    std::string blob = "/owner/repo/blob/main";
    // Twenty folders are still accepted, and the SKILL.md after them does not count, as it is cut
    // off first.
    for (int i = 0; i < 20; ++i) blob += "/s";
    // "/owner/repo/blob/main" has 21 characters, so substr(22) also skips the next slash and
    // leaves the bare subpath s/s/...
    EXPECT_EQ(github_json(blob + "/SKILL.md"), gh("owner", "repo", "main", "", blob.substr(22)));
    EXPECT_EQ(github_json(blob + "/s/SKILL.md"), gh("owner", "repo", "main"));
    // The SSH form has no leading slash and takes owner and repository alone; what follows as
    // tree/main/x is ignored.
    EXPECT_EQ(github_json("owner/repo.git/tree/main/x", si::LinkForm::Ssh), gh("owner", "repo"));
}

TEST(LinkReading, HostsInText) {
    const ImportEndpoints endpoints;
    // Joins the sources without a separator, so an empty string means that the scan found no link.
    const auto scanned = [&](std::string_view text) {
        std::string all;
        for (const auto& s : si::scan_github_links(text, endpoints))
            all += orvane_lib::records::json::to_json(orvane_lib::records::ImportSourceRef{s});
        return all;
    };
    EXPECT_EQ(scanned("https://www.GitHub.com/o/r?tab=1#x"), gh("o", "r"));
    EXPECT_EQ(scanned("https://api.github.com/o/r"), "");
    // A letter right before the host makes it part of a longer word, and the scan passes over it.
    EXPECT_EQ(scanned("xgithub.com/o/r"), "");
    EXPECT_EQ(scanned("https://github.com:443/o/r"), "");
    EXPECT_EQ(scanned("git@github.com:owner/repo.git/more"), gh("owner", "repo"));
    // Chinese characters before the host do not count as part of its word, unlike the x above, and
    // the full-width bracket is trimmed from the end.
    EXPECT_EQ(scanned("链接github.com/o/r）"), gh("o", "r"));
    // The single-token reader has no boundary rule.
    auto classified = si::classify_import_link("https://api.github.com/o/r", std::string("f"), endpoints);
    ASSERT_TRUE(classified);
    EXPECT_EQ(orvane_lib::records::json::to_json(orvane_lib::records::ImportSourceRef{*classified}),
              gh("o", "r", "", "", "", "f"));
}

TEST(LinkReading, MarketplacePaths) {
    struct Case {
        std::string path;
        std::string expected;  // "plugin", "none" or the source
    };
    // One segment after /skills/ is the slug; with two, the first is the namespace and later ones
    // are ignored. A namespace that breaks the rules, as te$m does, is dropped and the slug kept,
    // whereas a bad slug such as a..b refuses the link.
    const Case cases[] = {
        {"/skills/my-skill", vr("", "my-skill")},
        {"/skills/team/my-skill/versions", vr("team", "my-skill")},
        {"/skills/my-skill))", vr("", "my-skill")},
        {"/skills/te$m/my-skill", vr("", "my-skill")},
        {"/skills/@@team/x", vr("team", "x")},
        {"/Skills/my-skill", "none"},
        {"/skills", "none"},
        {"/skills/a..b", "none"},
        {"/plugins/anything", "plugin"},
    };
    for (const auto& c : cases) {
        auto outcome = si::read_veltrama_link_path(c.path);
        std::string got = "none";
        // The kind is checked before the source is used, because a plugin link leads to a warning
        // and not to an import source.
        if (outcome && outcome->kind == si::VeltramaLinkOutcome::Kind::Plugin) got = "plugin";
        else if (outcome)
            got = orvane_lib::records::json::to_json(orvane_lib::records::ImportSourceRef{outcome->source});
        EXPECT_EQ(got, c.expected) << "path: " << c.path;
    }
    const ImportEndpoints endpoints;
    // The scan wants the host itself, so a subdomain in front of it yields nothing.
    EXPECT_TRUE(si::scan_veltrama_links("https://api.veltrama.com/skills/x", endpoints).empty());
    EXPECT_FALSE(si::build_veltrama_source(std::nullopt, "a b"));
    EXPECT_FALSE(si::build_veltrama_source(std::nullopt, "é"));
    // This check is a plain search for the host anywhere in the text, without the word boundaries
    // that the link scans require.
    EXPECT_TRUE(si::is_other_platform_text("xxzhihu.comyy", endpoints));
}

}  // namespace
