// Identity index files: the exact pretty layout written to disk and the rules for reading a file
// back (positions in errors, duplicate keys, claims missing versus null).
#include "backend/records/index_file.hpp"

#include <string>

#include <gtest/gtest.h>

namespace orvane_lib::records {
namespace {

// Fixes both the bytes of a written identity index file and the rules for reading one back.
// `claim` builds a complete entry in which only the owner and the listing hash vary, so the
// expected layouts differ just there. Files go out through `to_json_pretty` and come in through
// `from_json_text`; the round trip joins the two. The rejection tests use `read_failure` to
// compare whole messages, position included, so they depend on the wording as well as on where the
// parser stops.
IndexClaim claim(std::string owner, std::optional<std::string> listing_hash) {
    return IndexClaim{
        .owner_user_id = std::move(owner),
        .library_skill_id = "lib-1",
        .cloud_skill_id = "cs-1",
        .workspace_id = "ws-1",
        .workspace_type = CloudWorkspaceType::Team,
        .base_version = "v1",
        .base_hash = "h1",
        .latest_cloud_version = "v2",
        .latest_cloud_hash = "h2",
        .listing_hash = std::move(listing_hash),
        .updated_at = "2026-03-01T08:09:10.123456789+00:00",
    };
}

std::string read_failure(std::string_view text) {
    auto r = json::from_json_text<IndexFile>(text);
    return r ? std::string("<read without error>") : r.error();
}

// The layout is two spaces per level, one space after each colon, an empty list inline as `[]`,
// and no line feed after the last brace. Rows that leave out `schema_version` expect 1, its
// default. A missing listing hash is written as null, and the time string keeps its nine
// fractional digits because it is treated as plain text.
TEST(IndexFilePrettyForm, WritesTheFileLayoutExactly) {
    struct Case {
        const char* label;
        IndexFile file;
        std::string expected;
    } cases[] = {
        {"no claims: five lines, empty list inline", IndexFile{.rel_path = "pdf-tools", .claims = {}},
         "{\n"
         "  \"schemaVersion\": 1,\n"
         "  \"relPath\": \"pdf-tools\",\n"
         "  \"claims\": []\n"
         "}"},
        {"one claim", IndexFile{.rel_path = ".spaces/ws-1/pdf \"tools\"", .claims = {claim("user-a", "lh")}},
         "{\n"
         "  \"schemaVersion\": 1,\n"
         "  \"relPath\": \".spaces/ws-1/pdf \\\"tools\\\"\",\n"
         "  \"claims\": [\n"
         "    {\n"
         "      \"ownerUserId\": \"user-a\",\n"
         "      \"librarySkillId\": \"lib-1\",\n"
         "      \"cloudSkillId\": \"cs-1\",\n"
         "      \"workspaceId\": \"ws-1\",\n"
         "      \"workspaceType\": \"team\",\n"
         "      \"baseVersion\": \"v1\",\n"
         "      \"baseHash\": \"h1\",\n"
         "      \"latestCloudVersion\": \"v2\",\n"
         "      \"latestCloudHash\": \"h2\",\n"
         "      \"listingHash\": \"lh\",\n"
         "      \"updatedAt\": \"2026-03-01T08:09:10.123456789+00:00\"\n"
         "    }\n"
         "  ]\n"
         "}"},
        {"two claims, the second without a listing digest",
         IndexFile{.schema_version = 7, .rel_path = "技能", .claims = {claim("user-a", "lh"), claim("user-b", {})}},
         "{\n"
         "  \"schemaVersion\": 7,\n"
         "  \"relPath\": \"技能\",\n"
         "  \"claims\": [\n"
         "    {\n"
         "      \"ownerUserId\": \"user-a\",\n"
         "      \"librarySkillId\": \"lib-1\",\n"
         "      \"cloudSkillId\": \"cs-1\",\n"
         "      \"workspaceId\": \"ws-1\",\n"
         "      \"workspaceType\": \"team\",\n"
         "      \"baseVersion\": \"v1\",\n"
         "      \"baseHash\": \"h1\",\n"
         "      \"latestCloudVersion\": \"v2\",\n"
         "      \"latestCloudHash\": \"h2\",\n"
         "      \"listingHash\": \"lh\",\n"
         "      \"updatedAt\": \"2026-03-01T08:09:10.123456789+00:00\"\n"
         "    },\n"
         "    {\n"
         "      \"ownerUserId\": \"user-b\",\n"
         "      \"librarySkillId\": \"lib-1\",\n"
         "      \"cloudSkillId\": \"cs-1\",\n"
         "      \"workspaceId\": \"ws-1\",\n"
         "      \"workspaceType\": \"team\",\n"
         "      \"baseVersion\": \"v1\",\n"
         "      \"baseHash\": \"h1\",\n"
         "      \"latestCloudVersion\": \"v2\",\n"
         "      \"latestCloudHash\": \"h2\",\n"
         "      \"listingHash\": null,\n"
         "      \"updatedAt\": \"2026-03-01T08:09:10.123456789+00:00\"\n"
         "    }\n"
         "  ]\n"
         "}"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::to_json_pretty(c.file), c.expected) << c.label;
}

// One list mixes both claim forms: the first claim is an object, the second an array whose eleven
// values follow the table order. White space, including carriage returns and tabs, is allowed
// before and after the document.
TEST(IndexFileReading, RewritesKeysInTableOrderAndDropsUnknownKeys) {
    // Keys shuffled, an unknown key at each level, listingHash left out, CRLF line ends.
    const char* text =
        "\r\n{ \"claims\": [ { \"updatedAt\": \"t\", \"listingHash\": null, \"extra\": {\"a\": [1, 2]},\r\n"
        "  \"latestCloudHash\": \"h2\", \"latestCloudVersion\": \"v2\", \"baseHash\": \"h1\",\r\n"
        "  \"baseVersion\": \"v1\", \"workspaceType\": \"creator\", \"workspaceId\": \"ws\",\r\n"
        "  \"cloudSkillId\": \"cs\", \"librarySkillId\": \"lib\", \"ownerUserId\": \"u\" },\r\n"
        "  [\"u2\", \"lib\", \"cs\", \"ws\", \"personal\", \"v1\", \"h1\", \"v2\", \"h2\", \"lh\", \"t\"] ],\r\n"
        "  \"note\": \"kept by hand\", \"relPath\": \"a/b\", \"schemaVersion\": 1 }\r\n\t ";
    auto file = json::from_json_text<IndexFile>(text);
    ASSERT_TRUE(file) << file.error();
    // Comparing the text written again, rather than the struct, makes key order and the loss of
    // `extra` and `note` visible.
    EXPECT_EQ(json::to_json(*file),
              R"({"schemaVersion":1,"relPath":"a/b","claims":[)"
              R"({"ownerUserId":"u","librarySkillId":"lib","cloudSkillId":"cs","workspaceId":"ws",)"
              R"("workspaceType":"creator","baseVersion":"v1","baseHash":"h1","latestCloudVersion":"v2",)"
              R"("latestCloudHash":"h2","listingHash":null,"updatedAt":"t"},)"
              R"({"ownerUserId":"u2","librarySkillId":"lib","cloudSkillId":"cs","workspaceId":"ws",)"
              R"("workspaceType":"personal","baseVersion":"v1","baseHash":"h1","latestCloudVersion":"v2",)"
              R"("latestCloudHash":"h2","listingHash":"lh","updatedAt":"t"}]})");
}

// Shows that the indented form is valid input for the same reader. One claim has no listing hash
// and the other has one, so null and a string both make the trip, as does the default schema
// version.
TEST(IndexFileReading, WrittenFileReadsBackUnchanged) {
    IndexFile file{.rel_path = ".spaces/ws-1/x", .claims = {claim("user-a", {}), claim("user-b", "lh")}};
    auto back = json::from_json_text<IndexFile>(json::to_json_pretty(file));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, file);
}

// Only an absent `claims` falls back to an empty list; a null is treated as a value of the wrong
// type. A short array works the same way: `[1,"a"]` is enough, but `[1]` is refused in the last
// test because `relPath` has no fallback.
TEST(IndexFileReading, ClaimsMissingIsEmptyButNullIsAnError) {
    auto missing = json::from_json_text<IndexFile>(R"({"schemaVersion":1,"relPath":"a"})");
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_TRUE(missing->claims.empty());

    // The array form may leave off claims, the last field, as well.
    auto short_array = json::from_json_text<IndexFile>(R"([1,"a"])");
    ASSERT_TRUE(short_array) << short_array.error();
    EXPECT_EQ(short_array->rel_path, "a");
    EXPECT_TRUE(short_array->claims.empty());

    // Column 46 is the last letter of `null`: the error is raised once the value has been read.
    EXPECT_EQ(read_failure(R"({"schemaVersion":1,"relPath":"a","claims":null})"),
              "invalid type: null, expected a sequence at line 1 column 46");
}

// Reading does not compare the version with 1. It only hands the number on, so code that depends
// on a certain version has to look at `schema_version` itself.
TEST(IndexFileReading, OtherSchemaVersionsStillParse) {
    auto v2 = json::from_json_text<IndexFile>(R"({"schemaVersion":2,"relPath":"a","claims":[]})");
    ASSERT_TRUE(v2) << v2.error();
    EXPECT_EQ(v2->schema_version, 2u);

    // 4294967295 is 2^32 - 1, the largest value the field holds; one more is refused as out of
    // range in the next test.
    auto top = json::from_json_text<IndexFile>(R"({"schemaVersion":4294967295,"relPath":"a"})");
    ASSERT_TRUE(top) << top.error();
    EXPECT_EQ(top->schema_version, 4294967295u);
}

// A missing field is found only at the end of its object, so the position is that of the closing
// brace: `{"relPath":"a"}` fails at column 15. If several are missing, the first in table order is
// named, as with `librarySkillId` at column 119. A value of the wrong type or range is reported at
// its last character, so `-1` gives column 19. A leading byte order mark is not skipped, and empty
// input reports column 0.
TEST(IndexFileReading, RejectsBrokenFilesWithPositions) {
    // A claim's keys after `workspaceType`, and a file prefix that opens its first claim.
    const std::string rest_of_claim =
        R"("baseVersion":"v","baseHash":"h","latestCloudVersion":"v","latestCloudHash":"h","updatedAt":"t")";
    // This prefix is 62 characters long, and the columns expected in the rows using it count from
    // there. `"workspaceType":"Team"` takes 22 more, which puts the closing quote of the bad value
    // at column 84. Any edit to the prefix shifts all of these columns.
    const std::string open_claim = R"({"schemaVersion":1,"relPath":"a","claims":[{"ownerUserId":"u",)";
    // `text` is a `std::string` because some rows are joined at run time from the pieces above.
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {R"({"schemaVersion":1,"relPath":"a","relPath":"b"})", "duplicate field `relPath` at line 1 column 42"},
        {"{\n  \"schemaVersion\": 1,\n  \"relPath\": \"a\",\n  \"claims\": [\n    {\n      \"ownerUserId\": \"u\",\n"
         "      \"ownerUserId\": \"v\"\n    }\n  ]\n}",
         "duplicate field `ownerUserId` at line 7 column 19"},
        {R"({"relPath":"a"})", "missing field `schemaVersion` at line 1 column 15"},
        {R"({"schemaVersion":1})", "missing field `relPath` at line 1 column 19"},
        {open_claim + R"("librarySkillId":"l","cloudSkillId":"c","workspaceId":"w","workspaceType":"team"}]})",
         "missing field `baseVersion` at line 1 column 143"},
        {open_claim + R"("listingHash":null,"updatedAt":"t","latestCloudHash":"h"}]})",
         "missing field `librarySkillId` at line 1 column 119"},
        {open_claim + R"("workspaceType":"Team","librarySkillId":"l","cloudSkillId":"c","workspaceId":"w",)" +
             rest_of_claim + "}]}",
         "unknown variant `Team`, expected one of `personal`, `team`, `creator` at line 1 column 84"},
        {R"({"schemaVersion":-1,"relPath":"a"})", "invalid value: integer `-1`, expected u32 at line 1 column 19"},
        {R"({"schemaVersion":4294967296,"relPath":"a"})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
        {R"({"schemaVersion":"1","relPath":"a"})", R"(invalid type: string "1", expected u32 at line 1 column 20)"},
        {"\xEF\xBB\xBF{\"schemaVersion\":1,\"relPath\":\"a\"}", "expected value at line 1 column 1"},
        {R"({"schemaVersion":1,"relPath":"a",})", "trailing comma at line 1 column 34"},
        {R"({"schemaVersion":1,"relPath":"a"} {})", "trailing characters at line 1 column 35"},
        {R"({"schemaVersion":1,"relPath":"a","claims":[["u","l","c","w","team","v","h","v","h",null]]})",
         "invalid length 10, expected struct IndexClaim with 11 elements at line 1 column 88"},
        {R"([1])", "invalid length 1, expected struct IndexFile with 3 elements at line 1 column 3"},
        {R"("index")", R"(invalid type: string "index", expected struct IndexFile at line 1 column 7)"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_failure(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace orvane_lib::records
