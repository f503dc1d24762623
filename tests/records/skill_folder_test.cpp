// JSON forms of skill manifests and local version snapshots: written key order, the one field
// that is left out when absent, reading from arguments and from stored manifest text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/records/json/codec.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/records/versions.hpp"

namespace {

using namespace orvane_lib::records;
namespace json = orvane_lib::records::json;

// Checks skill manifests and version snapshots on both paths: written to JSON, and read back from
// a parsed argument or directly from stored text. Two builders, one with an icon and one without,
// are paired with two literal strings, and most tests compare one side of a pair with the other.
// Each builder and its literal must therefore change together. Arguments are read through
// parse_json and from_json_value and give plain errors, while from_json_text works in one call and
// adds line and column to its errors.
SkillManifest manifest_with_icon() {
    return SkillManifest{
        .root_path = "/home/u/skills/pdf",
        .content_hash = "c0ffee",
        .total_size = 18446744073709551615ULL,
        .files = {ManifestFile{.path = "SKILL.md",
                               .blob_hash = "b1",
                               .size = 120,
                               .mime = "text/markdown",
                               .executable = false},
                  ManifestFile{.path = "bin/run", .blob_hash = "b2", .size = 0, .mime = {}, .executable = true}},
        .declared_icon = "📄",
    };
}

// An absent mime is written as null, as for "bin/run", unlike an absent declaredIcon, which loses
// its key. The total size is the largest unsigned 64-bit number and must survive without rounding.
constexpr std::string_view kManifestWithIconJson =
    R"({"rootPath":"/home/u/skills/pdf","contentHash":"c0ffee","totalSize":18446744073709551615,)"
    R"("files":[{"path":"SKILL.md","blobHash":"b1","size":120,"mime":"text/markdown","executable":false},)"
    R"({"path":"bin/run","blobHash":"b2","size":0,"mime":null,"executable":true}],"declaredIcon":"📄"})";

// The length of this text matters: the position test below counts on exactly 127 bytes.
constexpr std::string_view kManifestWithoutIconJson =
    R"({"rootPath":"/r","contentHash":"h","totalSize":3,"files":[{"path":"a","blobHash":"x","size":3,"mime":null,"executable":false}]})";

SkillManifest manifest_without_icon() {
    return SkillManifest{
        .root_path = "/r",
        .content_hash = "h",
        .total_size = 3,
        .files = {ManifestFile{.path = "a", .blob_hash = "x", .size = 3, .mime = {}, .executable = false}},
        .declared_icon = {}};
}

TEST(SkillFolderRecords, WritesEveryFieldInDeclarationOrder) {
    LocalSkillVersion version{.id = "v-1",
                              .skill_path = "/home/u/skills/pdf",
                              .version_no = "1.0.2",
                              .content_hash = "c0ffee",
                              .manifest = manifest_without_icon(),
                              .created_at = "2025-03-01 08:30:00"};
    struct Case {
        std::string_view name;
        std::string written;
        std::string expected;
    };
    // The two larger rows embed the manifest literals, so a nested manifest must read exactly as
    // it does alone, with the icon key still missing where no icon is declared. The detail row
    // takes its version part from to_json, which the row before it has compared with a literal.
    const std::vector<Case> cases = {
        {"ManifestFile", json::to_json(manifest_with_icon().files[0]),
         R"({"path":"SKILL.md","blobHash":"b1","size":120,"mime":"text/markdown","executable":false})"},
        {"SkillManifest", json::to_json(manifest_with_icon()), std::string(kManifestWithIconJson)},
        {"LocalSkillVersion", json::to_json(version),
         R"({"id":"v-1","skillPath":"/home/u/skills/pdf","versionNo":"1.0.2","contentHash":"c0ffee","manifest":)" +
             std::string(kManifestWithoutIconJson) + R"(,"createdAt":"2025-03-01 08:30:00"})"},
        {"LocalSkillVersionDetail",
         json::to_json(LocalSkillVersionDetail{.manifest = manifest_with_icon(), .local_version = version}),
         R"({"manifest":)" + std::string(kManifestWithIconJson) + R"(,"localVersion":)" + json::to_json(version) + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.written, c.expected);
    }
}

TEST(SkillFolderRecords, ManifestWithoutIconHasExactlyFourKeysAndNullMime) {
    EXPECT_EQ(json::to_json(manifest_without_icon()), kManifestWithoutIconJson);
    // An empty icon is still a declared value; only absence drops the key.
    auto empty_icon = manifest_without_icon();
    // Assigning "" gives the optional a value, so the key is written with an empty string.
    empty_icon.declared_icon = "";
    EXPECT_TRUE(json::to_json(empty_icon).ends_with(R"(,"declaredIcon":""})"));
}

TEST(SkillFolderRecords, ReadsManifestArgumentInObjectAndArrayForm) {
    struct Case {
        std::string_view name;
        std::string_view input;
        SkillManifest expected;
    };
    // Arrays give the fields in declaration order, for the manifest as well as for its files, and
    // the two forms can be nested in each other. The icon is the only manifest field that may be
    // left out: four elements, five with a trailing null, and an object with a null icon all read
    // as the same manifest. Unknown keys are skipped together with their nested content.
    const std::vector<Case> cases = {
        {"object without icon", kManifestWithoutIconJson, manifest_without_icon()},
        {"object with icon", kManifestWithIconJson, manifest_with_icon()},
        {"object with null icon and an unknown key",
         R"({"extra":{"deep":[1,2]},"rootPath":"/r","contentHash":"h","totalSize":3,"declaredIcon":null,)"
         R"("files":[["a","x",3,null,false]]})",
         manifest_without_icon()},
        {"four-element array", R"(["/r","h",3,[{"path":"a","blobHash":"x","size":3,"mime":null,"executable":false}]])",
         manifest_without_icon()},
        {"five-element array", R"(["/r","h",3,[["a","x",3,null,false]],null])", manifest_without_icon()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = json::parse_json(c.input);
        ASSERT_TRUE(value) << value.error();
        auto read = json::from_json_value<SkillManifest>(*value);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, c.expected);
    }
}

TEST(SkillFolderRecords, RejectsMalformedManifestArgumentsWithExactTexts) {
    struct Case {
        std::string_view input;
        std::string_view error;
    };
    // Three elements are too few because the files are missing, yet the message speaks of 5
    // elements, the full field count, although four are accepted. Six elements are too many and
    // give the other length error. A negative size is an invalid value, not an invalid type,
    // because it is an integer outside the u64 range.
    const std::vector<Case> cases = {
        {R"(["/r","h",3])", "invalid length 3, expected struct SkillManifest with 5 elements"},
        {R"(["/r","h",3,[],null,1])", "invalid length 6, expected fewer elements in array"},
        // Inside the manifest every file field is required, mime included.
        {R"(["/r","h",3,[["a","x",3,null]]])", "invalid length 4, expected struct ManifestFile with 5 elements"},
        {R"({"rootPath":"/r","contentHash":"h","files":[]})", "missing field `totalSize`"},
        {R"({"rootPath":"/r","contentHash":"h","totalSize":-1,"files":[]})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"rootPath":"/r","contentHash":"h","totalSize":1,"files":[],"declaredIcon":7})",
         "invalid type: integer `7`, expected a string"},
        {R"("manifest")", R"(invalid type: string "manifest", expected struct SkillManifest)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto value = json::parse_json(c.input);
        ASSERT_TRUE(value) << value.error();
        auto read = json::from_json_value<SkillManifest>(*value);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

TEST(SkillFolderRecords, StoredManifestTextRoundTrips) {
    // Both directions are checked: the record read back equals the first one, and writing it again
    // gives the same text. The second comparison would catch an absent icon that came back as a
    // null key.
    for (const auto& manifest : {manifest_with_icon(), manifest_without_icon()}) {
        auto text = json::to_json(manifest);
        auto read = json::from_json_text<SkillManifest>(text);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(*read, manifest);
        EXPECT_EQ(json::to_json(*read), text);
    }
    // White space around the value is allowed.
    auto padded = json::from_json_text<SkillManifest>("\n  " + std::string(kManifestWithoutIconJson) + " \r\n\t");
    ASSERT_TRUE(padded) << padded.error();
    EXPECT_EQ(*padded, manifest_without_icon());
}

TEST(SkillFolderRecords, StoredManifestTextErrorsCarryTheirPosition) {
    struct Case {
        std::string input;
        std::string_view error;
    };
    const std::vector<Case> cases = {
        // 127 bytes of manifest, a space, then a second value in column 129.
        {std::string(kManifestWithoutIconJson) + " {}", "trailing characters at line 1 column 129"},
        {R"({"rootPath":"a","rootPath":"b"})", "duplicate field `rootPath` at line 1 column 26"},
        // Errors known only once the object or array is complete point just past its closing bracket.
        {R"({"rootPath":"a"})", "missing field `contentHash` at line 1 column 16"},
        {R"(["/r","h",3])", "invalid length 3, expected struct SkillManifest with 5 elements at line 1 column 12"},
        {"{\n\"rootPath\":\"a\",\n\"totalSize\":1.5}",
         "invalid type: floating point `1.5`, expected u64 at line 3 column 15"},
        {R"({"rootPath":"a")", "EOF while parsing an object at line 1 column 15"},
        {R"({"rootPath":"a",)", "EOF while parsing a value at line 1 column 16"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    // Column 129 in the first row is 127 + 1 + 1. If the literal is edited, this check fails first
    // and points to the cause.
    ASSERT_EQ(kManifestWithoutIconJson.size(), 127u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto read = json::from_json_text<SkillManifest>(c.input);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

TEST(SkillFolderRecords, DeclaredIconProjectionReadsOnlyTheIcon) {
    struct Case {
        std::string_view name;
        std::string input;
        std::optional<std::string> icon;
    };
    // A missing key and a null value both give an empty optional. The row with wrong kinds shows
    // that this reader accepts texts that a full manifest read would refuse.
    const std::vector<Case> cases = {
        {"stored manifest with icon", std::string(kManifestWithIconJson), "📄"},
        {"stored manifest without icon", std::string(kManifestWithoutIconJson), std::nullopt},
        {"null icon", R"({"declaredIcon":null})", std::nullopt},
        // Values of other keys are skipped, not read: kinds that a SkillManifest would reject pass.
        {"other keys of any kind", R"({"files":7,"totalSize":"big","rootPath":null,"declaredIcon":"i"})", "i"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = json::from_json_text<DeclaredIconProjection>(c.input);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->declared_icon, c.icon);
    }
    // A text that is not JSON still fails, so the listing can treat it as "no icon".
    auto broken = json::from_json_text<DeclaredIconProjection>(R"({"files":[1,}],"declaredIcon":"i"})");
    // Skipped values must still be valid JSON. The stray brace after "1," is byte 13, inside the
    // files array, and the read stops there before it reaches the icon.
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "expected value at line 1 column 13");
}

}  // namespace
