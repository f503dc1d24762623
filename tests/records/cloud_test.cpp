// Cloud data handed to the cloud-space commands: listing written form, object and array forms of
// every record, defaulted fields and the reading errors of bad argument values.
#include "backend/records/cloud.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/read_record.hpp"

namespace orvane_lib::records {
namespace {

using json::Value;

using testsupport::read;
using testsupport::read_failure;

CloudSkillListing full_listing() {
    return CloudSkillListing{
        .name = "Pdf \"Tools\"",
        .description = "读取 PDF\nfiles",
        .icon = "icon:pdf",
        .cover = "covers/pdf.png",
        .display_style = "cover",
        .version = "1.2.0",
        .tags = std::vector<std::string>{"文档", "pdf"},
        .icon_tone = -3,
    };
}

TEST(CloudSkillListingForm, WritesAllEightKeysInOrderWithNullsForAbsentValues) {
    CloudSkillListing empty_tags{};
    empty_tags.tags = std::vector<std::string>{};
    empty_tags.icon_tone = std::numeric_limits<std::int64_t>::min();

    struct Case {
        const char* label;
        CloudSkillListing listing;
        std::string expected;
    } cases[] = {
        {"full", full_listing(),
         R"({"name":"Pdf \"Tools\"","description":"读取 PDF\nfiles","icon":"icon:pdf","cover":"covers/pdf.png",)"
         R"("displayStyle":"cover","version":"1.2.0","tags":["文档","pdf"],"iconTone":-3})"},
        {"nothing set", CloudSkillListing{},
         R"({"name":null,"description":null,"icon":null,"cover":null,"displayStyle":null,"version":null,)"
         R"("tags":null,"iconTone":null})"},
        {"empty tags, lowest tone", empty_tags,
         R"({"name":null,"description":null,"icon":null,"cover":null,"displayStyle":null,"version":null,)"
         R"("tags":[],"iconTone":-9223372036854775808})"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::to_json(c.listing), c.expected) << c.label;
}

TEST(CloudSkillListingForm, EmptyObjectLeavesTagsAbsentNotEmpty) {
    auto empty = read<CloudSkillListing>("{}");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, CloudSkillListing{});
    EXPECT_FALSE(empty->tags.has_value());

    auto null_tags = read<CloudSkillListing>(R"({"tags":null})");
    ASSERT_TRUE(null_tags) << null_tags.error();
    EXPECT_FALSE(null_tags->tags.has_value());

    auto no_tags = read<CloudSkillListing>(R"({"tags":[]})");
    ASSERT_TRUE(no_tags) << no_tags.error();
    ASSERT_TRUE(no_tags->tags.has_value());
    EXPECT_TRUE(no_tags->tags->empty());
}

TEST(CloudSkillListingForm, ReadsTextsUnchangedAndIgnoresBookkeepingKeys) {
    struct Case {
        const char* text;
        CloudSkillListing expected;
    } cases[] = {
        // Not a display-style word, and an empty text: both are kept as given.
        {R"({"displayStyle":"banner"})", {.display_style = "banner"}},
        {R"({"displayStyle":"","name":"  spaced  "})", {.name = "  spaced  ", .display_style = ""}},
        {R"({"iconTone":-3,"listingId":7,"syncedAt":{"at":1}})", {.icon_tone = -3}},
        {R"({"iconTone":300})", {.icon_tone = 300}},
        {R"({"iconTone":9223372036854775807})", {.icon_tone = std::numeric_limits<std::int64_t>::max()}},
        {R"({"iconTone":-9223372036854775808})", {.icon_tone = std::numeric_limits<std::int64_t>::min()}},
        {R"({"iconTone":null})", {}},
    };
    for (const auto& c : cases) {
        auto r = read<CloudSkillListing>(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error();
        EXPECT_EQ(*r, c.expected) << c.text;
    }
}

TEST(CloudSkillListingForm, RejectsBadValues) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"iconTone":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {R"({"iconTone":"3"})", R"(invalid type: string "3", expected i64)"},
        {R"({"iconTone":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"iconTone":true})", "invalid type: boolean `true`, expected i64"},
        {R"({"tags":"pdf"})", R"(invalid type: string "pdf", expected a sequence)"},
        {R"({"tags":["pdf",1]})", "invalid type: integer `1`, expected a string"},
        {R"({"name":5})", "invalid type: integer `5`, expected a string"},
        // The array form needs all eight elements.
        {"[]", "invalid length 0, expected struct CloudSkillListing with 8 elements"},
        {R"("listing")", R"(invalid type: string "listing", expected struct CloudSkillListing)"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_failure<CloudSkillListing>(c.text), c.error) << c.text;
}

// Object keys and array positions both follow the field tables; reading the same values in both
// forms proves the names and the declaration order.
TEST(CloudRecordForms, ObjectAndArrayFormsReadTheSameValues) {
    auto both = [](auto expected, std::string_view object_text, std::string_view array_text) {
        using T = decltype(expected);
        auto from_object = read<T>(object_text);
        ASSERT_TRUE(from_object) << object_text << ": " << from_object.error();
        EXPECT_EQ(*from_object, expected) << object_text;
        auto from_array = read<T>(array_text);
        ASSERT_TRUE(from_array) << array_text << ": " << from_array.error();
        EXPECT_EQ(*from_array, expected) << array_text;
    };

    both(CloudVersionRef{"v2", "2.0", "h2"}, R"({"contentHash":"h2","versionNo":"2.0","versionId":"v2"})",
         R"(["v2","2.0","h2"])");
    both(DownloadedSkillFile{"refs/a.md", {0, 7, 255}}, R"({"path":"refs/a.md","content":[0,7,255]})",
         R"(["refs/a.md",[0,7,255]])");
    both(LibraryCloudObservation{"cs-1", "v9", "h9"},
         R"({"cloudSkillId":"cs-1","latestVersion":"v9","latestHash":"h9"})", R"(["cs-1","v9","h9"])");

    CloudReclaimSkill skill{
        .cloud_skill_id = "cs-1",
        .slug = "pdf-tools",
        .latest_version_id = "v3",
        .latest_version_no = "3.0",
        .latest_hash = "h3",
        .listing = CloudSkillListing{.name = "Pdf"},
        .versions = {{"v1", std::nullopt, "h1"}, {"v3", "3.0", "h3"}},
    };
    both(
        skill,
        R"({"cloudSkillId":"cs-1","slug":"pdf-tools","latestVersionId":"v3","latestVersionNo":"3.0",)"
        R"("latestHash":"h3","listing":{"name":"Pdf"},)"
        R"("versions":[{"versionId":"v1","contentHash":"h1"},{"versionId":"v3","versionNo":"3.0","contentHash":"h3"}]})",
        R"(["cs-1","pdf-tools","v3","3.0","h3",[ "Pdf",null,null,null,null,null,null,null],)"
        R"([["v1",null,"h1"],["v3","3.0","h3"]]])");

    both(
        CloudReclaimWorkspace{"ws-team", CloudWorkspaceType::Team, {skill}},
        R"({"workspaceId":"ws-team","workspaceType":"team","skills":[)"
        R"({"cloudSkillId":"cs-1","slug":"pdf-tools","latestVersionId":"v3","latestVersionNo":"3.0",)"
        R"("latestHash":"h3","listing":{"name":"Pdf"},)"
        R"("versions":[{"versionId":"v1","contentHash":"h1"},{"versionId":"v3","versionNo":"3.0","contentHash":"h3"}]}]})",
        R"(["ws-team","team",[["cs-1","pdf-tools","v3","3.0","h3",{"name":"Pdf"},)"
        R"([["v1",null,"h1"],["v3","3.0","h3"]]]]])");

    CloudClaimConfirmation decision{
        .rel_path = ".spaces/ws-1/pdf-tools",
        .workspace_id = "ws-1",
        .workspace_type = CloudWorkspaceType::Creator,
        .cloud_skill_id = "cs-1",
        .cloud_slug = "pdf-tools",
        .local_hash = "hl",
        .latest_version_id = "v3",
        .latest_version_no = "3.0",
        .latest_hash = "h3",
        .base_version_id = "v1",
        .base_version_no = "1.0",
        .base_hash = "h1",
        .versions = {{"v1", "1.0", "h1"}},
        .listing = CloudSkillListing{.icon_tone = 4},
        .action = ClaimAction::Associate,
    };
    both(decision,
         R"({"relPath":".spaces/ws-1/pdf-tools","workspaceId":"ws-1","workspaceType":"creator",)"
         R"("cloudSkillId":"cs-1","cloudSlug":"pdf-tools","localHash":"hl","latestVersionId":"v3",)"
         R"("latestVersionNo":"3.0","latestHash":"h3","baseVersionId":"v1","baseVersionNo":"1.0","baseHash":"h1",)"
         R"("versions":[{"versionId":"v1","versionNo":"1.0","contentHash":"h1"}],"listing":{"iconTone":4},)"
         R"("action":"associate"})",
         R"([".spaces/ws-1/pdf-tools","ws-1","creator","cs-1","pdf-tools","hl","v3","3.0","h3","v1","1.0","h1",)"
         R"([["v1","1.0","h1"]],{"iconTone":4},"associate"])");
}

TEST(DownloadedSkillFileForm, ContentIsBytesZeroTo255) {
    auto empty = read<DownloadedSkillFile>(R"({"path":"SKILL.md","content":[]})");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->content.empty());

    auto two = read<DownloadedSkillFile>(R"({"path":"a.bin","content":[0,255]})");
    ASSERT_TRUE(two) << two.error();
    EXPECT_EQ(two->content, (std::vector<std::uint8_t>{0, 255}));

    struct Case {
        const char* content;
        const char* error;
    } cases[] = {
        {"[256]", "invalid value: integer `256`, expected u8"},
        {"[-1]", "invalid value: integer `-1`, expected u8"},
        {"[1.0]", "invalid type: floating point `1.0`, expected u8"},
        {R"(["1"])", R"(invalid type: string "1", expected u8)"},
        {R"("aGVsbG8=")", R"(invalid type: string "aGVsbG8=", expected a sequence)"},
        {"null", "invalid type: null, expected a sequence"},
    };
    for (const auto& c : cases) {
        auto text = std::string(R"({"path":"a.bin","content":)") + c.content + "}";
        EXPECT_EQ(read_failure<DownloadedSkillFile>(text), c.error) << c.content;
    }
}

TEST(DownloadedSkillFileForm, OneBadFileFailsTheWholeList) {
    auto files = read<std::vector<DownloadedSkillFile>>(
        R"([{"path":"SKILL.md","content":[35]},{"path":"b.bin","content":[1,300]}])");
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(), "invalid value: integer `300`, expected u8");

    EXPECT_EQ(read_failure<std::vector<DownloadedSkillFile>>(R"([{"content":[]}])"), "missing field `path`");
    EXPECT_EQ(read_failure<std::vector<DownloadedSkillFile>>("null"), "invalid type: null, expected a sequence");
}

TEST(CloudReclaimSkillForm, VersionsDefaultToEmptyButRejectNull) {
    auto no_versions = read<CloudReclaimSkill>(
        R"({"cloudSkillId":"cs","slug":"s","latestVersionId":"v","latestHash":"h"})");
    ASSERT_TRUE(no_versions) << no_versions.error();
    EXPECT_TRUE(no_versions->versions.empty());
    EXPECT_FALSE(no_versions->latest_version_no.has_value());
    EXPECT_FALSE(no_versions->listing.has_value());

    // Six elements: the last field, versions, takes its default.
    auto six = read<CloudReclaimSkill>(R"(["cs","s","v",null,"h",null])");
    ASSERT_TRUE(six) << six.error();
    EXPECT_TRUE(six->versions.empty());

    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"cloudSkillId":"cs","slug":"s","latestVersionId":"v","latestHash":"h","versions":null})",
         "invalid type: null, expected a sequence"},
        {R"({"cloudSkillId":"cs","slug":"s","latestVersionId":"v"})", "missing field `latestHash`"},
        // The listing is optional but has no default, so it cannot be left off the array.
        {R"(["cs","s","v",null,"h"])", "invalid length 5, expected struct CloudReclaimSkill with 7 elements"},
        {R"(["cs","s","v",null,"h",null,[],1])", "invalid length 8, expected fewer elements in array"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_failure<CloudReclaimSkill>(c.text), c.error) << c.text;
}

TEST(CloudReclaimWorkspaceForm, ReadsEmptySkillsAndChecksTheWorkspaceType) {
    auto empty = read<std::vector<CloudReclaimWorkspace>>("[]");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->empty());

    auto no_skills = read<CloudReclaimWorkspace>(R"({"workspaceId":"ws","workspaceType":"personal","skills":[]})");
    ASSERT_TRUE(no_skills) << no_skills.error();
    EXPECT_TRUE(no_skills->skills.empty());

    EXPECT_EQ(read_failure<CloudReclaimWorkspace>(R"({"workspaceId":"ws","workspaceType":"Team","skills":[]})"),
              "unknown variant `Team`, expected one of `personal`, `team`, `creator`");
    EXPECT_EQ(read_failure<CloudReclaimWorkspace>(R"({"workspaceId":"ws","workspaceType":"team"})"),
              "missing field `skills`");
}

constexpr const char* decision_required_keys =
    R"("relPath":".spaces/ws/s","workspaceId":"ws","workspaceType":"personal","cloudSkillId":"cs",)"
    R"("cloudSlug":"s","localHash":"hl","latestVersionId":"v2","latestHash":"h2","baseVersionId":"v1",)"
    R"("baseHash":"h1")";

std::string decision_with(std::string_view extra) {
    std::string text = std::string("{") + decision_required_keys;
    if (!extra.empty()) text += std::string(",") + std::string(extra);
    return text + "}";
}

TEST(CloudClaimConfirmationForm, MissingOptionalAndDefaultedKeysTakeTheirDefaults) {
    auto d = read<CloudClaimConfirmation>(decision_with(""));
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->action, ClaimAction::Defer);
    EXPECT_TRUE(d->versions.empty());
    EXPECT_FALSE(d->latest_version_no.has_value());
    EXPECT_FALSE(d->base_version_no.has_value());
    EXPECT_FALSE(d->listing.has_value());

    auto associate = read<CloudClaimConfirmation>(decision_with(R"("action":"associate","unknownKey":[1])"));
    ASSERT_TRUE(associate) << associate.error();
    EXPECT_EQ(associate->action, ClaimAction::Associate);

    // Fourteen elements: only the last field, action, is left off.
    auto fourteen = read<CloudClaimConfirmation>(
        R"(["p","ws","team","cs","s","hl","v2",null,"h2","v1",null,"h1",[],null])");
    ASSERT_TRUE(fourteen) << fourteen.error();
    EXPECT_EQ(fourteen->action, ClaimAction::Defer);
    EXPECT_EQ(fourteen->workspace_type, CloudWorkspaceType::Team);
}

TEST(CloudClaimConfirmationForm, RejectsBadDecisions) {
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {decision_with(R"("action":"Associate")"), "unknown variant `Associate`, expected `associate` or `defer`"},
        {decision_with(R"("action":null)"), "invalid type: null, expected string or map"},
        {decision_with(R"("versions":null)"), "invalid type: null, expected a sequence"},
        {R"({"relPath":"p","workspaceId":"ws","workspaceType":"team","cloudSkillId":"cs","cloudSlug":"s",)"
         R"("localHash":"hl","latestVersionId":"v2","latestHash":"h2","baseVersionId":"v1"})",
         "missing field `baseHash`"},
        // Listing (the 14th field) has no default, so twelve elements are too few.
        {R"(["p","ws","team","cs","s","hl","v2",null,"h2","v1",null,"h1"])",
         "invalid length 12, expected struct CloudClaimConfirmation with 15 elements"},
        {R"(["p","ws","team","cs","s","hl","v2",null,"h2","v1",null,"h1",[],null,"defer",0])",
         "invalid length 16, expected fewer elements in array"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_failure<CloudClaimConfirmation>(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace orvane_lib::records
