// Import records: the written forms of sources, resolved text and staged sources; how an import
// source is read from a command argument; and the marketplace detail read from a response body.
#include "backend/records/import.hpp"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/read_record.hpp"

namespace orvane_lib::records {
namespace {

using json::Value;
using Github = ImportSourceRef::Github;
using Veltrama = ImportSourceRef::Veltrama;
using Folder = ImportSourceRef::Folder;

using testsupport::read;
using testsupport::read_failure;

// Pins the JSON forms of the import records in both directions. The fixtures built first feed the
// writing test, and the full GitHub source also goes through the round trip. Command arguments are
// read with `read` and `read_failure`, whose messages carry no position, while the marketplace
// detail is parsed from body text with `from_json_text`, whose messages end in line and column.
// Reading tests come in pairs, one for accepted input in object and array form and one for the
// exact error texts, so a change of wording in the reader breaks them.
ImportSourceRef full_github() { return {Github{"octo", "skills", "main", "abc123", "skills/pdf", "pdf-tools"}}; }

// A candidate lying at the root of a folder source. `dir_path` and `source_url` are plain strings
// and are written as `""`, whereas the five members set to `nullopt` must appear as null.
ImportCandidateSkill root_candidate() {
    return ImportCandidateSkill{
        .name = "pdf-tools",
        .slug = std::nullopt,
        .description = std::nullopt,
        .version = std::nullopt,
        .icon = std::nullopt,
        .dir_path = "",
        .abs_path = "/home/u/skills",
        .content_hash = std::nullopt,
        .source_key = "folder:/home/u/skills",
        .source_url = "",
        .source_meta = Value{{"platform", "folder"}, {"path", "/home/u/skills"}, {"subpath", ""}},
    };
}

// Two ordering rules meet here: record keys follow the record's own table, but the keys of a
// free-form `Value` are sorted. The nested candidate's metadata is given as subpath, platform,
// importedAt and is written as importedAt, platform, subpath. Its description also covers the
// escaping of quotes and a line feed.
TEST(ImportRecordForms, WritesEveryKeyInTableOrder) {
    ImportCandidateSkill nested{
        .name = "Pdf Tools",
        .slug = "pdf-tools",
        .description = "Reads \"PDF\"\nfiles",
        .version = "1.0.0",
        .icon = "📄",
        .dir_path = "a/b",
        .abs_path = "/tmp/staging/x/a/b",
        .content_hash = "sha256:ff",
        .source_key = "github:octo/skills#a/b",
        .source_url = "https://github.com/octo/skills/tree/main/a/b",
        .source_meta = Value{{"subpath", "a/b"}, {"platform", "github"}, {"importedAt", "2026-01-02T03:04:05Z"}},
    };
    // The capital in `Zeta` shows that sorting goes by character code: `Z` precedes `i`, so the
    // result is Zeta, importedAt, platform, upstreamUrl. The two skills differ in which optionals
    // are set, and their list order must survive.
    StagedImportSource staged{
        .staging_id = "stg-1",
        .source = full_github(),
        .source_key = "github:octo/skills",
        .source_url = "https://github.com/octo/skills",
        .source_meta = Value{{"upstreamUrl", "u"}, {"platform", "github"}, {"Zeta", 1}, {"importedAt", "t"}},
        .skills = {nested, root_candidate()},
    };

    // A source is written with its `kind` tag first and its fields beside it in the same object,
    // not nested below the tag. Unset fields become null and empty lists `[]`; no key is dropped.
    struct Case {
        const char* label;
        std::string written;
        std::string expected;
    } cases[] = {
        {"github, all set", json::to_json(full_github()),
         R"({"kind":"github","owner":"octo","repo":"skills","branch":"main","commit":"abc123",)"
         R"("subpath":"skills/pdf","skillFilter":"pdf-tools"})"},
        {"github, only owner and repo", json::to_json(ImportSourceRef{Github{"octo", "skills"}}),
         R"({"kind":"github","owner":"octo","repo":"skills","branch":null,"commit":null,"subpath":null,)"
         R"("skillFilter":null})"},
        {"marketplace", json::to_json(ImportSourceRef{Veltrama{"acme", "pdf"}}),
         R"({"kind":"veltRama","namespace":"acme","slug":"pdf"})"},
        {"marketplace, no namespace", json::to_json(ImportSourceRef{Veltrama{std::nullopt, "pdf"}}),
         R"({"kind":"veltRama","namespace":null,"slug":"pdf"})"},
        {"folder", json::to_json(ImportSourceRef{Folder{"C:\\skills"}}), R"({"kind":"folder","path":"C:\\skills"})"},
        {"resolve output",
         json::to_json(ResolveImportOutput{{ImportSourceRef{Folder{"/s"}}, ImportSourceRef{Veltrama{{}, "x"}}},
                                           {"第 2 行无法识别"}}),
         R"({"sources":[{"kind":"folder","path":"/s"},{"kind":"veltRama","namespace":null,"slug":"x"}],)"
         R"("warnings":["第 2 行无法识别"]})"},
        {"resolve output, nothing found", json::to_json(ResolveImportOutput{}), R"({"sources":[],"warnings":[]})"},
        {"staged source with a nested and a root candidate", json::to_json(staged),
         R"({"stagingId":"stg-1",)"
         R"("source":{"kind":"github","owner":"octo","repo":"skills","branch":"main","commit":"abc123",)"
         R"("subpath":"skills/pdf","skillFilter":"pdf-tools"},)"
         R"("sourceKey":"github:octo/skills","sourceUrl":"https://github.com/octo/skills",)"
         R"("sourceMeta":{"Zeta":1,"importedAt":"t","platform":"github","upstreamUrl":"u"},)"
         R"("skills":[)"
         R"({"name":"Pdf Tools","slug":"pdf-tools","description":"Reads \"PDF\"\nfiles","version":"1.0.0",)"
         R"("icon":"📄","dirPath":"a/b","absPath":"/tmp/staging/x/a/b","contentHash":"sha256:ff",)"
         R"("sourceKey":"github:octo/skills#a/b","sourceUrl":"https://github.com/octo/skills/tree/main/a/b",)"
         R"("sourceMeta":{"importedAt":"2026-01-02T03:04:05Z","platform":"github","subpath":"a/b"}},)"
         R"({"name":"pdf-tools","slug":null,"description":null,"version":null,"icon":null,"dirPath":"",)"
         R"("absPath":"/home/u/skills","contentHash":null,"sourceKey":"folder:/home/u/skills","sourceUrl":"",)"
         R"("sourceMeta":{"path":"/home/u/skills","platform":"folder","subpath":""}}]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.label;
}

// In object form a missing optional key and a null one mean the same. In array form position
// replaces the key, so gaps need an explicit null: `["github","o","r",null,"c",null,"f"]` sets the
// commit to `c` and the skill filter to `f`, and leaves branch and subpath empty.
TEST(ImportSourceRefReading, ReadsEveryVariantInObjectAndArrayForm) {
    struct Case {
        const char* text;
        ImportSourceRef expected;
    } cases[] = {
        // The tag may stand anywhere among the keys.
        {R"({"kind":"github","owner":"o","repo":"r"})", {Github{"o", "r"}}},
        {R"({"owner":"o","kind":"github","repo":"r"})", {Github{"o", "r"}}},
        {R"({"owner":"o","repo":"r","kind":"github"})", {Github{"o", "r"}}},
        {R"({"kind":"github","owner":"o","repo":"r","branch":null,"commit":null,"subpath":null,"skillFilter":null})",
         {Github{"o", "r"}}},
        {R"({"skillFilter":"f","subpath":"s","commit":"c","branch":"b","repo":"r","owner":"o","kind":"github"})",
         {Github{"o", "r", "b", "c", "s", "f"}}},
        // Keys of other variants are ignored, whatever their value.
        {R"({"kind":"github","owner":"o","repo":"r","path":5,"slug":null})", {Github{"o", "r"}}},
        {R"({"kind":"veltRama","slug":"pdf"})", {Veltrama{std::nullopt, "pdf"}}},
        {R"({"slug":"pdf","namespace":"acme","kind":"veltRama"})", {Veltrama{"acme", "pdf"}}},
        {R"({"kind":"folder","path":""})", {Folder{""}}},
        {R"(["github","o","r",null,"c",null,"f"])", {Github{"o", "r", std::nullopt, "c", std::nullopt, "f"}}},
        {R"(["veltRama",null,"pdf"])", {Veltrama{std::nullopt, "pdf"}}},
        {R"(["folder","/home/u/s"])", {Folder{"/home/u/s"}}},
    };
    for (const auto& c : cases) {
        auto r = read<ImportSourceRef>(c.text);
        // ASSERT, because the next line dereferences the result, which holds no source after a
        // failed read.
        ASSERT_TRUE(r) << c.text << ": " << r.error();
        EXPECT_EQ(*r, c.expected) << c.text;
    }
}

// The front end sends back the sources it was given; what is written must read as the same source.
TEST(ImportSourceRefReading, WrittenSourcesReadBackUnchanged) {
    // Covers the three variants, with optionals both set and unset. The folder path holds quotes
    // and non-ASCII characters, so escaping on the way out and unescaping on the way in must
    // match.
    const ImportSourceRef sources[] = {
        full_github(),
        {Github{"octo", "skills"}},
        {Veltrama{"acme", "pdf"}},
        {Veltrama{std::nullopt, "pdf"}},
        {Folder{"/home/u/技能 \"x\""}},
    };
    for (const auto& source : sources) {
        auto text = json::to_json(source);
        auto back = read<ImportSourceRef>(text);
        ASSERT_TRUE(back) << text << ": " << back.error();
        EXPECT_EQ(*back, source) << text;
    }
}

// The tag is settled before the fields: `{"kind":"github"}` complains about `owner`, but without
// `kind` the missing tag is reported even when the fields are there. Tags are case-sensitive.
// Lengths in array form leave out the tag, so `["github","o","r"]` has length 2 of 6 and
// `["folder"]` has length 0. Null is refused for a required string, and an optional one still
// refuses a wrong type, as `"branch":["main"]` shows.
TEST(ImportSourceRefReading, RejectsBadSourcesWithTheReaderMessages) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"owner":"o","repo":"r"})", "missing field `kind`"},
        {"{}", "missing field `kind`"},
        {"[]", "missing field `kind`"},
        {R"({"kind":"veltrama","slug":"pdf"})",
         "unknown variant `veltrama`, expected one of `github`, `veltRama`, `folder`"},
        {R"({"kind":"GitHub","owner":"o","repo":"r"})",
         "unknown variant `GitHub`, expected one of `github`, `veltRama`, `folder`"},
        {R"(["url","x"])", "unknown variant `url`, expected one of `github`, `veltRama`, `folder`"},
        {R"({"kind":1,"path":"/s"})", "invalid type: integer `1`, expected variant identifier"},
        {R"({"kind":null,"path":"/s"})", "invalid type: null, expected variant identifier"},
        {R"("github")", R"(invalid type: string "github", expected internally tagged enum ImportSourceRef)"},
        {"42", "invalid type: integer `42`, expected internally tagged enum ImportSourceRef"},
        {"null", "invalid type: null, expected internally tagged enum ImportSourceRef"},
        {"true", "invalid type: boolean `true`, expected internally tagged enum ImportSourceRef"},
        {R"({"kind":"github","owner":42,"repo":"r"})", "invalid type: integer `42`, expected a string"},
        {R"({"kind":"github","owner":"o","repo":"r","branch":["main"]})", "invalid type: sequence, expected a string"},
        {R"({"kind":"github"})", "missing field `owner`"},
        {R"({"kind":"github","owner":"o"})", "missing field `repo`"},
        {R"({"kind":"veltRama","namespace":"acme"})", "missing field `slug`"},
        {R"({"kind":"folder","path":null})", "invalid type: null, expected a string"},
        {R"(["folder"])", "invalid length 0, expected struct variant ImportSourceRef::Folder with 1 element"},
        {R"(["veltRama","pdf"])",
         "invalid length 1, expected struct variant ImportSourceRef::Veltrama with 2 elements"},
        {R"(["github","o","r"])", "invalid length 2, expected struct variant ImportSourceRef::Github with 6 elements"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_failure<ImportSourceRef>(c.text), c.error) << c.text;
}

// The text arrives exactly as sent: surrounding spaces stay and an empty string is accepted.
// Unknown keys such as `mode` are ignored.
TEST(ResolveImportInputReading, TakesTextFromAnObjectOrAOneElementArray) {
    struct Ok {
        const char* text;
        const char* expected;
    } oks[] = {
        {R"({"text":"npx skills add octo/skills","mode":"paste"})", "npx skills add octo/skills"},
        {R"({"text":""})", ""},
        {R"(["  octo/skills  "])", "  octo/skills  "},
    };
    for (const auto& c : oks) {
        auto r = read<ResolveImportInput>(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error();
        EXPECT_EQ(r->text, c.expected) << c.text;
    }

    // Too few and too many array elements give different messages: `[]` names the struct and the
    // length it expects, `["a","b"]` only asks for fewer elements. A bare string is not taken as
    // shorthand for the record.
    struct Bad {
        const char* text;
        const char* error;
    } bads[] = {
        {"{}", "missing field `text`"},
        {R"({"text":null})", "invalid type: null, expected a string"},
        {R"({"text":7})", "invalid type: integer `7`, expected a string"},
        {"[]", "invalid length 0, expected struct ResolveImportInput with 1 element"},
        {R"(["a","b"])", "invalid length 2, expected fewer elements in array"},
        {R"("octo/skills")", R"(invalid type: string "octo/skills", expected struct ResolveImportInput)"},
    };
    for (const auto& c : bads) EXPECT_EQ(read_failure<ResolveImportInput>(c.text), c.error) << c.text;
}

// Gives the error text of a failed parse. If the body parses after all, it returns a marker that
// matches no expected message, so the row fails visibly instead of asking a successful result for
// its error.
std::string detail_failure(std::string_view text) {
    auto r = json::from_json_text<VeltramaDetail>(text);
    return r ? std::string("<read without error>") : r.error();
}

// Unknown keys are skipped at both levels whatever their value: number, array or object. The body
// starts and ends with white space, which the parser has to accept as well.
TEST(VeltramaDetailReading, ReadsTheResponseBodyAndIgnoresOtherKeys) {
    const char* body = R"(
    {
      "id": 991,
      "namespace": {"canonicalName": "Acme Labs", "handle": "acme", "publicSlug": "acme-labs",
                    "avatar": {"url": "https://x/y.png"}},
      "skill": {"upstreamUrl": "https://github.com/acme/pdf", "sourceUrl": null, "stars": [1, 2]},
      "latestVersion": {"version": "2.1.0", "files": [{"path": "SKILL.md"}]}
    }
    )";
    auto full = json::from_json_text<VeltramaDetail>(body);
    ASSERT_TRUE(full) << full.error();
    // The outer parentheses keep the commas inside the braces from being taken as macro argument
    // separators. The null `sourceUrl` must give an empty optional.
    EXPECT_EQ(*full, (VeltramaDetail{
                         .namespace_ = VeltramaNamespace{"Acme Labs", "acme", "acme-labs"},
                         .latest_version = VeltramaLatestVersion{"2.1.0"},
                         .skill = VeltramaSkill{"https://github.com/acme/pdf", std::nullopt},
                     }));

    // Null and a missing key both leave a nested record absent, while `{}` creates one whose
    // members are all empty; the second and third rows keep these results apart. In array form the
    // outer order is namespace, latest version, skill, and the inner records may use either form.
    struct Case {
        const char* text;
        VeltramaDetail expected;
    } cases[] = {
        {"{}", {}},
        {R"({"namespace":null,"latestVersion":null,"skill":null})", {}},
        {R"({"namespace":{},"latestVersion":{},"skill":{}})",
         {VeltramaNamespace{}, VeltramaLatestVersion{}, VeltramaSkill{}}},
        // Nested records in array form, values in table order.
        {R"({"namespace":[null,"acme",null],"latestVersion":["1.0"],"skill":["u",null]})",
         {VeltramaNamespace{std::nullopt, "acme", std::nullopt}, VeltramaLatestVersion{"1.0"},
          VeltramaSkill{"u", std::nullopt}}},
        {R"([{"handle":"h"},["1.0"],["u","s"]])",
         {VeltramaNamespace{.handle = "h"}, VeltramaLatestVersion{"1.0"}, VeltramaSkill{"u", "s"}}},
    };
    for (const auto& c : cases) {
        auto r = json::from_json_text<VeltramaDetail>(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error();
        EXPECT_EQ(*r, c.expected) << c.text;
    }
}

// Positions count from 1 and point to the last character read when the error was found. In the
// first row that is column 35, the closing quote of the second `handle` key, so a duplicate is
// refused before its value is read. A wrong length is reported at the closing bracket (column 14
// for `{"skill":["u"]}`), and a trailing comma at the brace after it (column 29). Repeating a
// known key is an error even if the second value is null.
TEST(VeltramaDetailReading, RejectsMalformedBodiesWithPositions) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"namespace":{"handle":"a","handle":"b"}})", "duplicate field `handle` at line 1 column 35"},
        {"{\n \"skill\": {},\n \"skill\": null\n}", "duplicate field `skill` at line 3 column 8"},
        {R"({"namespace":{"handle":3}})", "invalid type: integer `3`, expected a string at line 1 column 24"},
        {R"({"namespace":"acme"})",
         R"(invalid type: string "acme", expected struct VeltramaNamespace at line 1 column 19)"},
        {R"({"latestVersion":{"version":true}})",
         "invalid type: boolean `true`, expected a string at line 1 column 32"},
        {R"({"skill":["u"]})", "invalid length 1, expected struct VeltramaSkill with 2 elements at line 1 column 14"},
        {R"({"latestVersion":[]})",
         "invalid length 0, expected struct VeltramaLatestVersion with 1 element at line 1 column 19"},
        {R"({"namespace":[null,null]})",
         "invalid length 2, expected struct VeltramaNamespace with 3 elements at line 1 column 24"},
        {"[1]", "invalid type: integer `1`, expected struct VeltramaNamespace at line 1 column 2"},
        {"null", "invalid type: null, expected struct VeltramaDetail at line 1 column 4"},
        {"{} x", "trailing characters at line 1 column 4"},
        {R"({"skill":{"upstreamUrl":"u",}})", "trailing comma at line 1 column 29"},
    };
    // The helper returns a `std::string`, so this compares contents with the literal, not
    // pointers.
    for (const auto& c : cases) EXPECT_EQ(detail_failure(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace orvane_lib::records
