// The claim commands through the real dispatcher: the exact answers of the reconciliation (whose
// folder scan runs between its two locks), the confirmation and the index refresh.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/command_host.hpp"

namespace {

using Json = nlohmann::json;
namespace stdfs = std::filesystem;

// A single test walks through reconciliation, confirmation and index refresh on one home folder
// and database, so each step builds on what the earlier ones left. Reconciliation links a local
// skill folder to its cloud entry and records that; the refresh then has to rebuild the index file
// for the link after the test deletes it.
class CloudClaimCommands : public testsupport::CommandHost {};

TEST_F(CloudClaimCommands, ReconcileConfirmAndRefreshAnswer) {
    const std::string empty_result =
        R"({"claimed":[],"createdRecords":0,"needsConfirmation":[],"conflicts":[],"cloudMissing":[],)"
        R"("skippedWorkspaces":[],"errors":[]})";
    // A workspace that lists no skills is reported as skipped, and that is neither an error nor a
    // missing cloud entry.
    EXPECT_EQ(
        answer_of(
            "reconcile_library_cloud_claims",
            Json::parse(
                R"({"ownerUserId":"u1","workspaces":[{"workspaceId":"ws9","workspaceType":"team","skills":[]}]})")),
        R"({"claimed":[],"createdRecords":0,"needsConfirmation":[],"conflicts":[],"cloudMissing":[],)"
        R"("skippedWorkspaces":["ws9"],"errors":[]})");

    // The folder's last two parts are the workspace and the slug, and both must agree with the
    // request below for a match.
    const auto folder = home.home() / ".agents/skills/.spaces/ws1/demo";
    stdfs::create_directories(folder);
    std::ofstream(folder / "SKILL.md", std::ios::binary) << "---\nname: Demo\n---\nHello\n";
    // The hash belongs to the exact text written above, so changing SKILL.md means changing
    // latestHash too. versionNo is null because the request names none.
    EXPECT_EQ(answer_of("reconcile_library_cloud_claims", Json::parse(R"({"ownerUserId":"u1","workspaces":[
        {"workspaceId":"ws1","workspaceType":"team","skills":[{"cloudSkillId":"cs1","slug":"demo",
         "latestVersionId":"v1","latestHash":"e1671da6d8ba147b972ce3c9c181befe1346d60a5af3710e61effc12d7684870"}]}]})")),
              R"({"claimed":[{"relPath":".spaces/ws1/demo","slug":"demo","workspaceId":"ws1","cloudSkillId":"cs1",)"
              R"("versionId":"v1","versionNo":null,"matchKind":"latest"}],"createdRecords":1,"needsConfirmation":[],)"
              R"("conflicts":[],"cloudMissing":[],"skippedWorkspaces":[],"errors":[]})");
    // One link gives one audit entry. The count is cast because the helper reads text.
    EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM local_audit_events WHERE operation = "
                   "'library_cloud_link_recovered'"),
              "1");

    EXPECT_EQ(answer_of("confirm_library_cloud_claims", Json::parse(R"({"ownerUserId":"u1","decisions":[]})")),
              empty_result);
    // Leaving out the decisions is an error, unlike the empty list above.
    EXPECT_TRUE(error_of("confirm_library_cloud_claims", Json::parse(R"({"ownerUserId":"u1"})"))
                    .starts_with("invalid args `decisions`"));

    const auto index = home.home() / ".agents/skills/.orvane-index/claims/ws1/demo.json";
    // Deleted so that its presence afterwards proves the refresh wrote it.
    stdfs::remove(index);
    EXPECT_EQ(answer_of("refresh_library_identity_index", Json::parse(R"({"ownerUserId":"u1"})")), "null");
    EXPECT_TRUE(stdfs::is_regular_file(index));
    // An owner without any links is answered normally, and the other owner's index file stays.
    EXPECT_EQ(answer_of("refresh_library_identity_index", Json::parse(R"({"ownerUserId":"nobody"})")), "null");
    EXPECT_TRUE(stdfs::is_regular_file(index));
}

}  // namespace
