// JSON forms of the library records: the listing item with its inline record, attribution and
// deployments, the normalised library timestamps, the ingest overrides and project roots read
// from arguments, and the ingest and copy answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/records/json/codec.hpp"
#include "backend/records/library.hpp"

namespace {

using namespace orvane_lib::records;
namespace json = orvane_lib::records::json;

// Sets every optional field, with values that differ from the defaults, so a field that is dropped
// or swapped shows in the written text. The two timestamps are in different forms on purpose: the
// first is changed when written, the second is not.
LibrarySkillRecord full_record() {
    return LibrarySkillRecord{
        .id = "s-1",
        .slug = "pdf",
        .rel_path = "skills/pdf",
        .title = "PDF 工具",
        .description = "desc",
        .version = "1.0",
        .icon = "📄",
        .icon_source = IconSource::Custom,
        .icon_tone = 255,
        .cover_blob_ref = "blob:1",
        .display_style = DisplayStyle::Cover,
        .content_hash = "c0ffee",
        .manifest_json = R"({"rootPath":"/l/pdf","files":[]})",
        .display_name = "PDF 工具",
        .display_description = "mine",
        .display_version = "v1",
        .tags = {"docs", "office"},
        .created_at = {"2025-03-01 08:30:00"},
        .updated_at = {"2025-03-02T09:00:00+08:00"},
    };
}

// Has no outer braces, because the listing writes these keys inline at its own top level while the
// record alone wraps them. The manifest is a string that happens to hold JSON, so its quotes are
// escaped and it does not become a nested object.
constexpr std::string_view kFullRecordKeys =
    R"("id":"s-1","slug":"pdf","relPath":"skills/pdf","title":"PDF 工具","description":"desc","version":"1.0",)"
    R"("icon":"📄","iconSource":"custom","iconTone":255,"coverBlobRef":"blob:1","displayStyle":"cover",)"
    R"("contentHash":"c0ffee","manifestJson":"{\"rootPath\":\"/l/pdf\",\"files\":[]}","displayName":"PDF 工具",)"
    R"("displayDescription":"mine","displayVersion":"v1","tags":["docs","office"],)"
    R"("createdAt":"2025-03-01T08:30:00Z","updatedAt":"2025-03-02T09:00:00+08:00")";

// The times here are plain strings, unlike those of the library record, and are written exactly as
// given. Nearly every value is distinct, so exchanged fields would show.
LibrarySkillAttribution full_attribution() {
    return LibrarySkillAttribution{
        .library_skill_id = "s-1",
        .owner_user_id = "u-1",
        .cloud_skill_id = "cs-1",
        .workspace_id = "w-1",
        .workspace_type = CloudWorkspaceType::Team,
        .base_version = "3",
        .base_hash = "bh",
        .latest_cloud_version = "4",
        .latest_cloud_hash = "lh",
        .listing_hash = "li",
        .created_at = "2025-03-01 08:30:00",
        .updated_at = "2025-03-01 08:31:00",
    };
}

// A complete object with its braces, used both as the nested value in the listing and as a text to
// search for. Its times keep their space and gain no Z.
constexpr std::string_view kFullAttributionJson =
    R"({"librarySkillId":"s-1","ownerUserId":"u-1","cloudSkillId":"cs-1","workspaceId":"w-1","workspaceType":"team",)"
    R"("baseVersion":"3","baseHash":"bh","latestCloudVersion":"4","latestCloudHash":"lh","listingHash":"li",)"
    R"("createdAt":"2025-03-01 08:30:00","updatedAt":"2025-03-01 08:31:00"})";

// Its times hold the same stored text as the library record's `created_at`, which lets a test show
// that only the record's is rewritten.
SkillDeploymentRecord agent_deployment() {
    return SkillDeploymentRecord{.id = "d-1",
                                 .library_skill_id = "s-1",
                                 .target_path = "/a/pdf",
                                 .scope = DeploymentScope::AgentGlobal,
                                 .agent_instance_id = "claude",
                                 .tool_type = "claude",
                                 .mode = DeploymentMode::Symlink,
                                 .deployed_hash = "c0ffee",
                                 .health_status = DeploymentHealth::Ok,
                                 .last_checked_at = "2025-03-01 08:30:00",
                                 .created_at = "2025-03-01 08:30:00",
                                 .updated_at = "2025-03-01 08:30:00"};
}

// Sets only what has no useful default. The empty timestamps stay empty when written, so they add
// no text of their own to the expected form.
LibrarySkillListItem minimal_item() {
    return LibrarySkillListItem{
        .record = LibrarySkillRecord{.id = "s-2",
                                     .slug = "x",
                                     .rel_path = "x",
                                     .title = "X",
                                     .content_hash = "h",
                                     .manifest_json = "{}",
                                     .created_at = {""},
                                     .updated_at = {""}},
        .library_path = "/l/x",
    };
}

TEST(LibraryRecords, WritesEveryFieldInDeclarationOrder) {
    // Every list is filled and every optional is set, and the two millisecond times differ by one
    // so that they cannot be confused.
    LibrarySkillListItem item{
        .record = full_record(),
        .attribution = full_attribution(),
        .attribution_workspace_ids = {"w-1", "w-2"},
        .action_state = ListingActionState::CanUpdate,
        .listing_sync_state = ListingSyncState::Stale,
        .source = LibrarySkillSource::Team,
        .library_path = "/l/skills/pdf",
        .created_at_ms = 1700000000000ULL,
        .modified_at_ms = 1700000000001ULL,
        .deployments = {agent_deployment()},
        .declared_icon = "📄",
    };
    struct Case {
        std::string_view name;
        std::string written;
        std::string expected;
    };
    // The expected texts are written out by hand, apart from the deployment, which comes from the
    // writer itself. That case therefore fixes where the deployment stands in the listing, not its
    // own form. The record's keys come first and are not nested under a key of their own.
    const std::vector<Case> cases = {
        {"LibrarySkillListItem", json::to_json(item),
         "{" + std::string(kFullRecordKeys) + R"(,"attribution":)" + std::string(kFullAttributionJson) +
             R"(,"attributionWorkspaceIds":["w-1","w-2"],"actionState":"can_update","listingSyncState":"stale",)"
             R"("source":"team","libraryPath":"/l/skills/pdf","createdAtMs":1700000000000,"modifiedAtMs":1700000000001,)"
             R"("deployments":[)" +
             json::to_json(agent_deployment()) + R"(],"declaredIcon":"📄"})"},
        // Only ever nested in the listing, but its own form is fixed all the same.
        {"LibrarySkillRecord", json::to_json(full_record()), "{" + std::string(kFullRecordKeys) + "}"},
        {"LibrarySkillAttribution", json::to_json(full_attribution()), std::string(kFullAttributionJson)},
        {"IngestResult",
         json::to_json(IngestResult{.library_skill_id = "s-1",
                                    .slug = "pdf",
                                    .library_path = "/l/pdf",
                                    .ingested_paths = {"/a/pdf", "/b/pdf"},
                                    .frozen_paths = {"/c/pdf"},
                                    .icon = "📄",
                                    .icon_source = IconSource::Author,
                                    .cover_blob_ref = "blob:1",
                                    .display_style = DisplayStyle::Icon,
                                    .icon_tone = 7,
                                    .tags = {"docs"}}),
         R"({"librarySkillId":"s-1","slug":"pdf","libraryPath":"/l/pdf","ingestedPaths":["/a/pdf","/b/pdf"],)"
         R"("frozenPaths":["/c/pdf"],"icon":"📄","iconSource":"author","coverBlobRef":"blob:1","displayStyle":"icon",)"
         R"("iconTone":7,"tags":["docs"]})"},
        {"CopyToAgentsResult", json::to_json(CopyToAgentsResult{.copied = {"claude", "codex"}, .errors = {"坏了"}}),
         R"({"copied":["claude","codex"],"errors":["坏了"]})"},
    };
    // The check does not stop at a mismatch, so one run shows every form that has changed, with
    // its name from the trace.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.written, c.expected);
    }
}

TEST(LibraryRecords, ListingWithNothingOptionalWritesNullsAndEmptyLists) {
    // Optional fields become null, while enumerations and numbers that are not optional write
    // their defaults: `displayStyle` is "icon" and `iconTone` is 0, but the optional `iconSource`
    // is null. Every key stays present.
    EXPECT_EQ(json::to_json(minimal_item()),
              R"({"id":"s-2","slug":"x","relPath":"x","title":"X","description":null,"version":null,"icon":null,)"
              R"("iconSource":null,"iconTone":0,"coverBlobRef":null,"displayStyle":"icon","contentHash":"h",)"
              R"("manifestJson":"{}","displayName":null,"displayDescription":null,"displayVersion":null,"tags":[],)"
              R"("createdAt":"","updatedAt":"","attribution":null,"attributionWorkspaceIds":[],"actionState":"idle",)"
              R"("listingSyncState":"not_uploaded","source":"local","libraryPath":"/l/x","createdAtMs":null,)"
              R"("modifiedAtMs":null,"deployments":[],"declaredIcon":null})");
    // A default-built answer must be writable too, with empty texts and lists instead of missing
    // keys.
    EXPECT_EQ(json::to_json(IngestResult{}),
              R"({"librarySkillId":"","slug":"","libraryPath":"","ingestedPaths":[],"frozenPaths":[],"icon":null,)"
              R"("iconSource":null,"coverBlobRef":null,"displayStyle":"icon","iconTone":0,"tags":[]})");
}

TEST(LibraryRecords, NormalisesOnlyTheLibrarySkillTimestamps) {
    struct Case {
        std::string_view stored;
        std::string_view written;
    };
    // A text without any of the marks gets each space replaced by T and then a Z at the end. In
    // "2025-03-01  08:30 " the two spaces give TT and the last one gives T before the Z. With no
    // space, only the Z is added. An empty text gains nothing.
    const std::vector<Case> cases = {
        {"2025-03-01 08:30:00", "2025-03-01T08:30:00Z"},
        {"2025-03-01T08:30:00+08:00", "2025-03-01T08:30:00+08:00"},
        {"2025-03-01T08:30:00Z", "2025-03-01T08:30:00Z"},
        {"", ""},
        // Any "T", any "+" or a final "Z" leaves the whole text alone, spaces included.
        {"2025-03-01 08:30:00Z", "2025-03-01 08:30:00Z"},
        {"2025-03-01 08:30:00 +0800", "2025-03-01 08:30:00 +0800"},
        {"Tuesday 1 March", "Tuesday 1 March"},
        // Every space is replaced, not only the first.
        {"2025-03-01  08:30 ", "2025-03-01TT08:30TZ"},
        {"1741-01-01", "1741-01-01Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // A fresh item for each case. Its attribution is null and it has no deployments, so the
        // searched pair can only come from the record itself.
        auto item = minimal_item();
        item.record.created_at = {std::string(c.stored)};
        item.record.updated_at = {std::string(c.stored)};
        // Searching for both keys together, up to the comma after the second, ties each value to
        // its closing quote. A longer written time would not match.
        const std::string expected_pair = R"("createdAt":")" + std::string(c.written) + R"(","updatedAt":")" +
                                          std::string(c.written) + R"(",)";
        EXPECT_NE(json::to_json(item).find(expected_pair), std::string::npos) << json::to_json(item);
        // The record keeps what the row holds.
        EXPECT_EQ(item.record.created_at.stored, c.stored);
    }

    // Attribution and deployment times in the same listing are written as stored.
    auto item = minimal_item();
    // Record, attribution and deployment now hold the same stored time, so the T and Z in the
    // output can only come from the record's own field.
    item.record.created_at = {"2025-03-01 08:30:00"};
    item.attribution = full_attribution();
    item.deployments = {agent_deployment()};
    const auto text = json::to_json(item);
    // Only the opening part of the object form is searched here; the attribution has a `createdAt`
    // key as well, but with the space kept.
    EXPECT_NE(text.find(R"("createdAt":"2025-03-01T08:30:00Z")"), std::string::npos);
    EXPECT_NE(text.find(R"("lastCheckedAt":"2025-03-01 08:30:00")"), std::string::npos);
    EXPECT_NE(text.find(kFullAttributionJson), std::string::npos);
}

// Overrides may be partly given, so each field must tell "not given" from a real value. A tone of
// 0 is an override and is not the same as a tone left out.
TEST(LibraryRecords, ReadsIngestOverrides) {
    struct Case {
        std::string_view input;
        IngestOverrides expected;
    };
    // `displayStyle` is read as free text, so even an unknown style is accepted at this stage. In
    // the array form the positions follow the field order: in the seven-element case, element 5 is
    // the style "cover" and element 6 is the tone 9.
    const std::vector<Case> cases = {
        {"{}", IngestOverrides{}},
        {R"({"iconTone":null,"displayName":null})", IngestOverrides{}},
        {R"({"unknown":[1,{"x":2}],"iconTone":0})", IngestOverrides{.icon_tone = 0}},
        {R"({"displayName":"n","displayDescription":"d","displayVersion":"v","icon":"i","coverBlobRef":"c",)"
         R"("displayStyle":"not-a-style","iconTone":255,"tags":["a","b"]})",
         IngestOverrides{.display_name = "n",
                         .display_description = "d",
                         .display_version = "v",
                         .icon = "i",
                         .cover_blob_ref = "c",
                         .display_style = "not-a-style",
                         .icon_tone = 255,
                         .tags = {"a", "b"}}},
        // Array form: tags alone may be left off the end.
        {R"(["n",null,null,null,null,"cover",9])",
         IngestOverrides{.display_name = "n", .display_style = "cover", .icon_tone = 9}},
        {R"([null,null,null,null,null,null,null,["t"]])", IngestOverrides{.tags = {"t"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto value = json::parse_json(c.input);
        // Stops before the value is used, because a failed parse holds nothing to read; the
        // message then shows why.
        ASSERT_TRUE(value) << value.error();
        auto read = json::from_json_value<IngestOverrides>(*value);
        ASSERT_TRUE(read) << read.error();
        // Whole records are compared, so a field that was filled without being asked for fails the
        // case as well.
        EXPECT_EQ(*read, c.expected);
    }
}

TEST(LibraryRecords, RejectsBadIngestOverridesWithExactTexts) {
    struct Case {
        std::string_view input;
        std::string_view error;
    };
    // The record has eight fields and only the last has a default, so seven or eight elements are
    // accepted. Six are too few, and the message still names the full count of 8. Nine are too
    // many even though the extra one is null. Null is refused for `tags`, though it clears the
    // other fields.
    const std::vector<Case> cases = {
        {R"({"iconTone":256})", "invalid value: integer `256`, expected u8"},
        {R"({"iconTone":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"iconTone":3.5})", "invalid type: floating point `3.5`, expected u8"},
        {R"({"iconTone":"7"})", R"(invalid type: string "7", expected u8)"},
        {R"({"tags":null})", "invalid type: null, expected a sequence"},
        {R"({"tags":["a",1]})", "invalid type: integer `1`, expected a string"},
        {R"({"displayStyle":1})", "invalid type: integer `1`, expected a string"},
        {R"([null,null,null,null,null,null])", "invalid length 6, expected struct IngestOverrides with 8 elements"},
        {R"([null,null,null,null,null,null,null,[],null])", "invalid length 9, expected fewer elements in array"},
        {R"(true)", "invalid type: boolean `true`, expected struct IngestOverrides"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto value = json::parse_json(c.input);
        ASSERT_TRUE(value) << value.error();
        auto read = json::from_json_value<IngestOverrides>(*value);
        // The error text exists only after a failed read, so an unexpected success must end the
        // test here.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

// Here the keys are data and not field names, so any key is accepted and none can be missing or
// unknown. Only the values have a type to check.
TEST(LibraryRecords, ReadsProjectRootsAsAMapOfTexts) {
    auto good = json::parse_json(R"({"/a/skill":"/a","/b/skill":"/b"})");
    ASSERT_TRUE(good);
    auto roots = json::from_json_value<ProjectRoots>(*good);
    ASSERT_TRUE(roots) << roots.error();
    // The outer parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ(*roots, (ProjectRoots{{"/a/skill", "/a"}, {"/b/skill", "/b"}}));

    struct Case {
        std::string_view input;
        std::string_view error;
    };
    // A null value is refused too, because a text in the map is not optional: a root is given or
    // its key is left out.
    const std::vector<Case> cases = {
        {R"({"a":1})", "invalid type: integer `1`, expected a string"},
        {R"({"a":null})", "invalid type: null, expected a string"},
        // Never read as a record: an array is not a field list here.
        {R"(["a","b"])", "invalid type: sequence, expected a map"},
        {R"("a")", R"(invalid type: string "a", expected a map)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto value = json::parse_json(c.input);
        ASSERT_TRUE(value) << value.error();
        // Errors name the expected map or string and not ProjectRoots, which is read as a plain
        // map and has no record name to show.
        auto read = json::from_json_value<ProjectRoots>(*value);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

}  // namespace
