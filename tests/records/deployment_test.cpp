// JSON forms of the deployment records and the answers of the deployment commands.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "backend/records/deployment.hpp"
#include "backend/records/json/codec.hpp"

namespace {

using namespace orvane_lib::records;
namespace json = orvane_lib::records::json;

// Checks the exact JSON text that `json::to_json` produces for the deployment records. A test
// builds a table of rows, and since the record is serialized while its row is being built, the
// table holds only finished strings. `expect_written` then compares the two strings of each row
// byte for byte, so a renamed key, a changed key order or a different enum spelling fails the row.
// One test gives the optional members values, the other leaves them unset and expects null. The
// tests share no state and need no order.
struct WriteCase {
    std::string_view name;
    // Filled by a `to_json` call while the table is built, so an exception thrown there comes
    // before the loop and carries no row name.
    std::string written;
    // Compact form, without spaces between tokens. The long texts are adjacent raw literals that
    // the compiler joins, so the comma between two keys must stay inside one of the pieces.
    std::string expected;
};

void expect_written(const std::vector<WriteCase>& cases) {
    for (const auto& c : cases) {
        // All rows fail on the same source line; the trace adds the row's name to the message and
        // ends with the iteration.
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT, which would return at the first mismatch and hide the results
        // of later rows.
        EXPECT_EQ(c.written, c.expected);
    }
}

// Designated initializers must follow the member order, so the expected keys can be read off
// against them. Enum values come out in snake case (`LocallyModified` as `locally_modified`),
// non-ASCII text stays as raw UTF-8, and time strings keep the form they came in, with a space or
// with `T` and `Z`. The target result sets `error` beside `success = true` to show that both are
// written independently.
TEST(DeploymentRecords, WritesEveryFieldInDeclarationOrder) {
    // The largest 64-bit value, 2^64 - 1, must keep all its digits: passing through a signed
    // integer would give -1, and through a double it would round to 2^64.
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // The four outcome counters get the distinct values 1 to 4, so two counters written under each
    // other's keys cannot go unnoticed.
    expect_written({
        {"SkillDeploymentRecord",
         json::to_json(SkillDeploymentRecord{.id = "d-1",
                                             .library_skill_id = "s-1",
                                             .target_path = "/p/.claude/skills/pdf",
                                             .scope = DeploymentScope::Project,
                                             .agent_instance_id = "claude",
                                             .tool_type = "claude",
                                             .project_id = "p-1",
                                             .project_root = "/p",
                                             .mode = DeploymentMode::Copy,
                                             .deployed_hash = "c0ffee",
                                             .health_status = DeploymentHealth::LocallyModified,
                                             .fallback_reason = "链接不可用",
                                             .last_error = "boom",
                                             .last_checked_at = "2025-03-01 08:30:00",
                                             .created_at = "2025-03-01 08:00:00",
                                             .updated_at = "2025-03-01T08:45:00Z"}),
         R"({"id":"d-1","librarySkillId":"s-1","targetPath":"/p/.claude/skills/pdf","scope":"project",)"
         R"("agentInstanceId":"claude","toolType":"claude","projectId":"p-1","projectRoot":"/p","mode":"copy",)"
         R"("deployedHash":"c0ffee","healthStatus":"locally_modified","fallbackReason":"链接不可用","lastError":"boom",)"
         R"("lastCheckedAt":"2025-03-01 08:30:00","createdAt":"2025-03-01 08:00:00","updatedAt":"2025-03-01T08:45:00Z"})"},
        {"ProjectDeploymentResult",
         json::to_json(ProjectDeploymentResult{"d-1", "/p/skills/pdf", DeploymentHealth::TargetMissing}),
         R"({"deploymentId":"d-1","targetPath":"/p/skills/pdf","status":"target_missing"})"},
        {"DeploymentTargetResult",
         json::to_json(DeploymentTargetResult{.target_kind = DeploymentScope::AgentGlobal,
                                              .target_instance_id = "claude",
                                              .target_project_root = "/p",
                                              .deployment_id = "d-2",
                                              .target_path = "/a/pdf",
                                              .success = true,
                                              .error = "partly"}),
         R"({"targetKind":"agent_global","targetInstanceId":"claude","targetProjectRoot":"/p","deploymentId":"d-2",)"
         R"("targetPath":"/a/pdf","success":true,"error":"partly"})"},
        {"LinkReplacedResolution",
         json::to_json(LinkReplacedResolution{.deployment_id = "d-3",
                                              .target_path = "/a/pdf",
                                              .action = LinkReplacedAction::KeepBoth,
                                              .preserved_path = "/a/pdf.kept",
                                              .deployment_removed = true}),
         R"({"deploymentId":"d-3","targetPath":"/a/pdf","action":"keep_both","preservedPath":"/a/pdf.kept",)"
         R"("deploymentRemoved":true})"},
        {"RehomeSummary", json::to_json(RehomeSummary{.moved = max, .skipped = 0}),
         R"({"moved":18446744073709551615,"skipped":0})"},
        {"DeploymentIntentOutcome",
         json::to_json(DeploymentIntentOutcome{.restored = 1, .skipped = 2, .satisfied = 3, .refused = 4}),
         R"({"restored":1,"skipped":2,"satisfied":3,"refused":4})"},
    });
}

// An unset optional keeps its key and is written as null. An empty string is a value of its own:
// `deployment_id = ""` is written as `""`.
TEST(DeploymentRecords, WritesAbsentValuesAsNull) {
    // The first row leaves four members unset, `project_id`, `project_root`, `fallback_reason` and
    // `last_error`, and so expects four nulls. The other rows have one each, `targetInstanceId`
    // and `preservedPath`, next to a `false` that must still be written.
    expect_written({
        {"agent deployment without project, fallback or error",
         json::to_json(SkillDeploymentRecord{.id = "d-1",
                                             .library_skill_id = "s-1",
                                             .target_path = "/a/pdf",
                                             .scope = DeploymentScope::AgentGlobal,
                                             .agent_instance_id = "claude",
                                             .tool_type = "claude",
                                             .mode = DeploymentMode::Symlink,
                                             .deployed_hash = "h",
                                             .health_status = DeploymentHealth::Ok,
                                             .last_checked_at = "t",
                                             .created_at = "t",
                                             .updated_at = "t"}),
         R"({"id":"d-1","librarySkillId":"s-1","targetPath":"/a/pdf","scope":"agent_global","agentInstanceId":"claude",)"
         R"("toolType":"claude","projectId":null,"projectRoot":null,"mode":"symlink","deployedHash":"h",)"
         R"("healthStatus":"ok","fallbackReason":null,"lastError":null,"lastCheckedAt":"t","createdAt":"t","updatedAt":"t"})"},
        {"failed project target",
         json::to_json(DeploymentTargetResult{.target_kind = DeploymentScope::Project,
                                              .target_project_root = "/p",
                                              .deployment_id = "",
                                              .target_path = "/p/skills/pdf",
                                              .success = false,
                                              .error = "目标已存在"}),
         R"({"targetKind":"project","targetInstanceId":null,"targetProjectRoot":"/p","deploymentId":"",)"
         R"("targetPath":"/p/skills/pdf","success":false,"error":"目标已存在"})"},
        {"resolution that kept nothing",
         json::to_json(LinkReplacedResolution{.deployment_id = "d-3",
                                              .target_path = "/a/pdf",
                                              .action = LinkReplacedAction::UseLibrary,
                                              .deployment_removed = false}),
         R"({"deploymentId":"d-3","targetPath":"/a/pdf","action":"use_library","preservedPath":null,)"
         R"("deploymentRemoved":false})"},
    });
}

}  // namespace
