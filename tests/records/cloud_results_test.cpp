// Answers of the cloud-space commands: every key written in table order, nulls and empty lists
// instead of left-out keys, and the tagged upload resolution.
#include "backend/records/cloud_results.hpp"

#include <string>

#include <gtest/gtest.h>

namespace orvane_lib::records {
namespace {

CloudClaimCandidate candidate(std::optional<CloudSkillListing> listing, std::optional<std::string> name) {
    return CloudClaimCandidate{
        .rel_path = ".spaces/ws-1/pdf",
        .local_title = "PDF 工具",
        .slug = "pdf",
        .workspace_id = "ws-1",
        .workspace_type = CloudWorkspaceType::Personal,
        .cloud_skill_id = "cs-1",
        .cloud_skill_name = std::move(name),
        .cloud_slug = "pdf",
        .local_hash = "hl",
        .local_updated_at = "2026-01-05 10:00:00",
        .cloud_latest_version_id = "v2",
        .cloud_latest_version_no = "2.0",
        .cloud_latest_hash = "h2",
        .listing = std::move(listing),
    };
}

constexpr const char* candidate_head =
    R"({"relPath":".spaces/ws-1/pdf","localTitle":"PDF 工具","slug":"pdf","workspaceId":"ws-1",)"
    R"("workspaceType":"personal","cloudSkillId":"cs-1",)";
constexpr const char* candidate_tail =
    R"("cloudSlug":"pdf","localHash":"hl","localUpdatedAt":"2026-01-05 10:00:00",)"
    R"("cloudLatestVersionId":"v2","cloudLatestVersionNo":"2.0","cloudLatestHash":"h2",)";

std::string candidate_text(std::string_view name, std::string_view listing) {
    return std::string(candidate_head) + R"("cloudSkillName":)" + std::string(name) + "," + candidate_tail +
           R"("listing":)" + std::string(listing) + "}";
}

TEST(CloudClaimResultForms, WritesEveryKeyInTableOrder) {
    CloudClaimResult reconciled{
        .claimed = {CloudClaimMatch{"a", "a", "ws-1", "cs-a", "v1", std::nullopt, "older"},
                    CloudClaimMatch{"b", "b", "ws-1", "cs-b", "v3", "3.0", "latest"}},
        .created_records = 2,
        .needs_confirmation = {candidate(std::nullopt, std::nullopt)},
        .conflicts = {candidate(CloudSkillListing{.name = "Pdf", .tags = std::vector<std::string>{"办公"}}, "Pdf")},
        .cloud_missing = {CloudClaimMissing{"c", "C", "c", "ws-1", CloudWorkspaceType::Creator, "hc"}},
        .skipped_workspaces = {"ws-gone"},
        .errors = {CloudClaimError{std::nullopt, "工作区目录不存在"}, CloudClaimError{"d", "bad \"d\""}},
    };

    struct Case {
        const char* label;
        std::string written;
        std::string expected;
    } cases[] = {
        {"reconciliation that links nothing: all seven keys", json::to_json(CloudClaimResult{}),
         R"({"claimed":[],"createdRecords":0,"needsConfirmation":[],"conflicts":[],"cloudMissing":[],)"
         R"("skippedWorkspaces":[],"errors":[]})"},
        {"full reconciliation", json::to_json(reconciled),
         R"({"claimed":[)"
         R"({"relPath":"a","slug":"a","workspaceId":"ws-1","cloudSkillId":"cs-a","versionId":"v1","versionNo":null,)"
         R"("matchKind":"older"},)"
         R"({"relPath":"b","slug":"b","workspaceId":"ws-1","cloudSkillId":"cs-b","versionId":"v3","versionNo":"3.0",)"
         R"("matchKind":"latest"}],)"
         R"("createdRecords":2,"needsConfirmation":[)" +
             candidate_text("null", "null") + R"(],"conflicts":[)" +
             candidate_text(R"("Pdf")",
                            R"({"name":"Pdf","description":null,"icon":null,"cover":null,"displayStyle":null,)"
                            R"("version":null,"tags":["办公"],"iconTone":null})") +
             R"(],"cloudMissing":[{"relPath":"c","localTitle":"C","slug":"c","workspaceId":"ws-1",)"
             R"("workspaceType":"creator","localHash":"hc"}],"skippedWorkspaces":["ws-gone"],)"
             R"("errors":[{"relPath":null,"message":"工作区目录不存在"},{"relPath":"d","message":"bad \"d\""}]})"},
        // A listing without a name is still written in full.
        {"candidate whose listing has no name",
         json::to_json(candidate(CloudSkillListing{.icon_tone = 12}, std::nullopt)),
         candidate_text("null", R"({"name":null,"description":null,"icon":null,"cover":null,"displayStyle":null,)"
                                R"("version":null,"tags":null,"iconTone":12})")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.label;
}

TEST(SpaceResultForms, WritesEveryKeyInTableOrder) {
    DeploymentTargetResult target{
        .target_kind = DeploymentScope::AgentGlobal,
        .target_instance_id = "claude",
        .target_project_root = std::nullopt,
        .deployment_id = "dep-1",
        .target_path = "/home/u/.claude/skills/pdf",
        .success = true,
        .error = std::nullopt,
    };
    SpaceUploadTarget landed{
        .library_skill_id = "lib-1",
        .slug = "pdf",
        .rel_path = ".spaces/ws-1/pdf",
        .library_path = "/lib/.spaces/ws-1/pdf",
        .reused_existing = true,
        .forked = false,
        .cloud_skill_id = "cs-1",
        .base_version = "v1",
        .base_hash = "h1",
        .attribution_workspace_ids = {"ws-1", "ws-2"},
        .pending_landing = "relocate",
    };
    SpaceUploadTarget fresh{
        .library_skill_id = "lib-2",
        .slug = "new",
        .rel_path = ".spaces/ws-1/new",
        .library_path = "/lib/.spaces/ws-1/new",
    };

    struct Case {
        const char* label;
        std::string written;
        std::string expected;
    } cases[] = {
        {"install without targets", json::to_json(CloudInstallResult{"lib-1", {}}),
         R"({"librarySkillId":"lib-1","deployments":[]})"},
        {"install with a target", json::to_json(CloudInstallResult{"lib-1", {target}}),
         R"({"librarySkillId":"lib-1","deployments":[{"targetKind":"agent_global","targetInstanceId":"claude",)"
         R"("targetProjectRoot":null,"deploymentId":"dep-1","targetPath":"/home/u/.claude/skills/pdf",)"
         R"("success":true,"error":null}]})"},
        {"fork", json::to_json(SpaceForkResult{"lib-9", "pdf-2", ".spaces/ws/pdf-2", "/lib/.spaces/ws/pdf-2"}),
         R"({"librarySkillId":"lib-9","slug":"pdf-2","relPath":".spaces/ws/pdf-2","libraryPath":"/lib/.spaces/ws/pdf-2"})"},
        {"relocate",
         json::to_json(SpaceRelocateResult{"lib-1", "pdf", ".spaces/ws/pdf", "/lib/.spaces/ws/pdf", 3, true}),
         R"({"librarySkillId":"lib-1","slug":"pdf","relPath":".spaces/ws/pdf","libraryPath":"/lib/.spaces/ws/pdf",)"
         R"("relinked":3,"alreadyInPlace":true})"},
        {"upload lands on an existing skill", json::to_json(SpaceUploadResolution{landed}),
         R"({"kind":"ready","librarySkillId":"lib-1","slug":"pdf","relPath":".spaces/ws-1/pdf",)"
         R"("libraryPath":"/lib/.spaces/ws-1/pdf","reusedExisting":true,"forked":false,"cloudSkillId":"cs-1",)"
         R"("baseVersion":"v1","baseHash":"h1","attributionWorkspaceIds":["ws-1","ws-2"],"pendingLanding":"relocate"})"},
        {"upload ready with nothing pending", json::to_json(SpaceUploadResolution{fresh}),
         R"({"kind":"ready","librarySkillId":"lib-2","slug":"new","relPath":".spaces/ws-1/new",)"
         R"("libraryPath":"/lib/.spaces/ws-1/new","reusedExisting":false,"forked":false,"cloudSkillId":null,)"
         R"("baseVersion":null,"baseHash":null,"attributionWorkspaceIds":[],"pendingLanding":null})"},
        {"upload conflict",
         json::to_json(SpaceUploadResolution{SpaceUploadConflict{"lib-7", "Pdf", ".spaces/ws-1/pdf", false}}),
         R"({"kind":"conflict","existingLibrarySkillId":"lib-7","existingName":"Pdf",)"
         R"("existingRelPath":".spaces/ws-1/pdf","sameContent":false})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.label;
}

TEST(SpaceMigrationSummary, ListsTheFourCountsInOrder) {
    EXPECT_EQ(summary_text(SpaceMigrationCounts{2, 3, 1, 0}), "moved=2 relinked=3 kept_flat=1 degraded=0");
}

}  // namespace
}  // namespace orvane_lib::records
