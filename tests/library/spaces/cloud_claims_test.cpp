// Reconciling space folders with the owner's cloud skills and confirming the user's decisions, on
// real folders and rows: what is claimed on its own and with which base, what is reported, and
// that one folder's failure rolls back only that folder.
#include <gtest/gtest.h>

#include "backend/library/spaces/cloud_claims.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "tests/library/library_fixture.hpp"

namespace librarytest {
namespace {

namespace lib = orvane_lib::library;
using records::CloudReclaimSkill;
using records::CloudVersionRef;

// Builds space folders on disk, runs reconciliation over them for owner u1 and checks the result
// lists against the database. The helpers keep the owner, workspace type and latest version fixed,
// so a test states only the slugs and digests that decide the outcome.
class CloudClaims : public LibraryTest {
protected:
    stdfs::path space(std::string_view rel) { return root() / ".spaces" / std::string(rel); }
    // The digest of the written folder is returned so a test can offer it as a cloud hash.
    // Different bodies give different digests, which is how a match or a mismatch is set up.
    std::string folder(std::string_view rel, std::string_view body) {
        write(space(rel) / "SKILL.md", skill_md("T", body));
        return hash_of(space(rel));
    }
    records::CloudClaimResult reconcile(std::vector<records::CloudReclaimWorkspace> workspaces) {
        // Three steps in a fixed order: the first reads the workspaces and yields what the scan
        // has to skip, the scan works on the folders without the connection, and the last writes
        // rows. The workspaces are moved into the scan, so the first step must come before it.
        auto skip = lib::reconcile_claims_prepare(c(), "u1", workspaces);
        EXPECT_TRUE(skip) << skip.error();
        auto scan = lib::scan_library_space_entities(root(), std::move(workspaces), *skip, "u1", pool());
        EXPECT_TRUE(scan) << scan.error();
        return lib::reconcile_cloud_claims(c(), root(), "u1", *scan);
    }
    // The latest version is v9 with number 9.0.0 in each cloud skill built here, so a claim
    // showing any other version took its base from elsewhere.
    static CloudReclaimSkill cloud(std::string id, std::string slug, std::string latest_hash,
                                   std::vector<CloudVersionRef> versions = {}) {
        return {std::move(id), std::move(slug),    "v9", "9.0.0", std::move(latest_hash),
                std::nullopt,  std::move(versions)};
    }
    // Inserts the link directly, without reconciliation, so it leaves no audit event and no index
    // claim behind.
    void attribute(std::string_view skill, std::string_view cloud_skill) {
        exec(
            fmt::format("INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, "
                        "workspace_id, workspace_type, base_version, base_hash, latest_cloud_version, "
                        "latest_cloud_hash) VALUES ('{}', 'u1', '{}', 'ws1', 'team', 'v', 'h', 'v', 'h')",
                        skill, cloud_skill));
    }
    std::string attribution(std::string_view rel_path) {
        // Looks the row up by path because reconciliation creates the library skill itself and the
        // test does not know its id.
        return text(fmt::format("SELECT a.cloud_skill_id || '|' || a.base_version || '|' || a.latest_cloud_version "
                                "FROM library_skill_attributions a JOIN library_skills l ON l.id = a.library_skill_id "
                                "WHERE l.rel_path = '{}' AND a.owner_user_id = 'u1'",
                                rel_path))
            .value_or("none");
    }
};

TEST_F(CloudClaims, EveryFolderEndsInOneList) {
    const auto latest = folder("ws1/latest", "latest");
    const auto older = folder("ws1/older", "older");
    folder("ws1/unknown", "unknown");
    const auto missing = folder("ws1/missing", "missing");
    folder("ws1/taken", "taken");
    // These three entries are no skills: a dot folder, a folder without SKILL.md and a plain file.
    // They must not show up in any list or in the count of created records.
    write(space("ws1/.hidden/SKILL.md"), "x");
    write(space("ws1/no-skill/README.md"), "x");
    write(space("ws1/file"), "x");
    // The owner already links cs-taken to a skill outside the space, so the folder "taken" matches
    // by slug but may not be claimed.
    add_skill("elsewhere", "elsewhere");
    attribute("elsewhere", "cs-taken");

    // v2 and v3 carry the folder's digest and the latest hash does not, so the first listed match,
    // v2, has to become the base.
    auto older_skill = cloud("cs-older", "older", "other",
                             {{"v1", "1.0.0", "nope"}, {"v2", "2.0.0", older}, {"v3", "3.0.0", older}});
    // The listing carries number 9.0.0 so that the display version check below can tell the base's
    // number from the listing's.
    older_skill.listing = records::CloudSkillListing{.name = "Older", .version = "9.0.0"};
    // "ws-none" has no folder on disk and is skipped, while ".bad" is refused as an identifier;
    // neither stops the work on ws1.
    const auto result = reconcile({{"ws1",
                                    records::CloudWorkspaceType::Team,
                                    {cloud("cs-latest", "latest", latest, {{"v1", "1.0.0", latest}}), older_skill,
                                     cloud("cs-unknown", "unknown", "zzz"), cloud("cs-taken", "taken", "zzz")}},
                                   {"ws-none", records::CloudWorkspaceType::Team, {}},
                                   {".bad", records::CloudWorkspaceType::Team, {}}});

    ASSERT_EQ(result.claimed.size(), 2u);
    // This folder's digest is both the latest hash and that of v1. The latest wins, so the base is
    // v9 and the kind is "latest".
    EXPECT_EQ(result.claimed[0],
              (records::CloudClaimMatch{".spaces/ws1/latest", "latest", "ws1", "cs-latest", "v9", "9.0.0", "latest"}));
    EXPECT_EQ(result.claimed[1],
              (records::CloudClaimMatch{".spaces/ws1/older", "older", "ws1", "cs-older", "v2", "2.0.0", "older"}));
    // One record for each folder with a SKILL.md: latest, older, unknown, missing and taken. A
    // folder gets its library row even when it is not claimed.
    EXPECT_EQ(result.created_records, 5u);
    ASSERT_EQ(result.needs_confirmation.size(), 1u);
    // The slug matches but no version has the folder's digest, so the base is unknown and the user
    // has to decide.
    EXPECT_EQ(result.needs_confirmation[0].rel_path, ".spaces/ws1/unknown");
    EXPECT_EQ(result.needs_confirmation[0].cloud_latest_hash, "zzz");
    ASSERT_EQ(result.conflicts.size(), 1u);
    EXPECT_EQ(result.conflicts[0].cloud_skill_id, "cs-taken");
    ASSERT_EQ(result.cloud_missing.size(), 1u);
    // No cloud skill has this slug. The entry carries the local title and digest.
    EXPECT_EQ(result.cloud_missing[0], (records::CloudClaimMissing{".spaces/ws1/missing", "T", "missing", "ws1",
                                                                   records::CloudWorkspaceType::Team, missing}));
    EXPECT_EQ(result.skipped_workspaces, std::vector<std::string>{"ws-none"});
    ASSERT_EQ(result.errors.size(), 1u);
    // The path is empty because the error concerns a whole workspace and not one folder.
    EXPECT_EQ(result.errors[0], (records::CloudClaimError{std::nullopt, "非法 workspace_id: .bad"}));

    EXPECT_EQ(attribution(".spaces/ws1/older"), "cs-older|v2|v9");
    // The older base's number is shown, not the latest version's.
    EXPECT_EQ(text("SELECT display_version FROM library_skills WHERE rel_path = '.spaces/ws1/older'"), "2.0.0");
    // One event for each claimed folder; folders that were only reported leave none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_audit_events WHERE operation = 'library_cloud_link_recovered'"), 2);
    EXPECT_TRUE(lib::read_owner_index_claim(root(), ".spaces/ws1/latest", "u1"));

    // A second run finds the claimed folders left out and no new rows.
    const auto again = reconcile({{"ws1", records::CloudWorkspaceType::Team, {cloud("cs-latest", "latest", latest)}}});
    EXPECT_TRUE(again.claimed.empty());
    EXPECT_EQ(again.created_records, 0u);
    EXPECT_EQ(again.cloud_missing.size(), 3u);
}

TEST_F(CloudClaims, AnIndexClaimNamesTheBaseWhenItsDigestIsTheFolders) {
    const auto local = folder("ws1/demo", "local");
    records::IndexClaim claim;
    claim.owner_user_id = "u1";
    claim.cloud_skill_id = "cs1";
    claim.base_version = "v-old";
    // The claim holds the folder's current digest, which is the condition for trusting its base
    // version.
    claim.base_hash = local;
    ASSERT_TRUE(lib::upsert_index_claim(root(), ".spaces/ws1/demo", claim));
    // The cloud side has another latest hash and no version list, so digest matching alone would
    // find nothing; v-old can come only from the index claim. Its version number is unknown and
    // stays empty.
    auto result = reconcile({{"ws1", records::CloudWorkspaceType::Team, {cloud("cs1", "demo", "zzz")}}});
    ASSERT_EQ(result.claimed.size(), 1u);
    EXPECT_EQ(result.claimed[0],
              (records::CloudClaimMatch{".spaces/ws1/demo", "demo", "ws1", "cs1", "v-old", std::nullopt, "older"}));
    EXPECT_EQ(attribution(".spaces/ws1/demo"), "cs1|v-old|v9");

    // A claim whose digest is not the folder's is ignored: matching by digest applies.
    exec("DELETE FROM library_skill_attributions");
    claim.base_hash = "stale";
    ASSERT_TRUE(lib::upsert_index_claim(root(), ".spaces/ws1/demo", claim));
    result = reconcile({{"ws1", records::CloudWorkspaceType::Team, {cloud("cs1", "demo", "zzz")}}});
    EXPECT_TRUE(result.claimed.empty());
    EXPECT_EQ(result.needs_confirmation.size(), 1u);
}

TEST_F(CloudClaims, OneFoldersFailureRollsBackOnlyThatFolder) {
    const auto a = folder("ws1/a", "a");
    const auto b = folder("ws1/b", "b");
    // The trigger refuses only csa's attribution. By then the library row for folder a has been
    // inserted, so its absence below shows that the rollback covers both rows, while folder b is
    // kept.
    exec(
        "CREATE TRIGGER no_a BEFORE INSERT ON library_skill_attributions WHEN NEW.cloud_skill_id = 'csa' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const auto result = reconcile(
        {{"ws1", records::CloudWorkspaceType::Team, {cloud("csa", "a", a), cloud("csb", "b", b)}}});
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0], (records::CloudClaimError{".spaces/ws1/a", "写入归属指针失败: refused"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills WHERE rel_path = '.spaces/ws1/a'"), 0);
    ASSERT_EQ(result.claimed.size(), 1u);
    // Only b is counted: a record that was rolled back does not count as created.
    EXPECT_EQ(result.created_records, 1u);

    // An existing row whose folder changed is refreshed before it is claimed.
    exec("UPDATE library_skills SET content_hash = 'old' WHERE rel_path = '.spaces/ws1/b'");
    exec("DELETE FROM library_skill_attributions");
    // Fires only when content_hash is updated, so the refresh fails and not the attribution. The
    // error must name the refresh as the failing step.
    exec(
        "CREATE TRIGGER no_refresh BEFORE UPDATE OF content_hash ON library_skills BEGIN SELECT RAISE(ABORT, 'ro'); END;");
    const auto refused = reconcile({{"ws1", records::CloudWorkspaceType::Team, {cloud("csb", "b", b)}}});
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(refused.errors[0], (records::CloudClaimError{".spaces/ws1/b", "刷新库内容失败: ro"}));
    exec("DROP TRIGGER no_refresh;");
    // With the trigger gone, the same input both claims the folder and brings the stored digest up
    // to date.
    const auto refreshed = reconcile({{"ws1", records::CloudWorkspaceType::Team, {cloud("csb", "b", b)}}});
    EXPECT_EQ(refreshed.claimed.size(), 1u);
    EXPECT_EQ(text("SELECT content_hash FROM library_skills WHERE rel_path = '.spaces/ws1/b'"), b);
}

TEST_F(CloudClaims, MatchPrefersTheLatestThenTheFirstListedVersion) {
    const CloudVersionRef latest{"v9", "9", "L"};
    // "L" stands for the latest and also for v4, and "B" for v2 and v3. The lookups expect the
    // latest before any list entry and v2 before v3. A lower-case "l" matches nothing, as digests
    // are compared exactly.
    const std::vector<CloudVersionRef> versions{{"v1", "1", "A"}, {"v2", "2", "B"}, {"v3", "3", "B"}, {"v4", "4", "L"}};
    EXPECT_EQ(lib::match_claim_slug_candidate("L", latest, versions)->base, latest);
    EXPECT_EQ(lib::match_claim_slug_candidate("B", latest, versions)->base.version_id, "v2");
    EXPECT_EQ(lib::match_claim_slug_candidate("B", latest, versions)->kind, lib::ClaimMatchKind::Older);
    EXPECT_FALSE(lib::match_claim_slug_candidate("l", latest, versions));
}

// Starts from a space folder that has a library row but no attribution, the state in which a
// user's decision is asked for. Tests take one valid decision and change it.
class CloudConfirm : public CloudClaims {
protected:
    void SetUp() override {
        CloudClaims::SetUp();
        hash_ = folder("ws1/demo", "demo");
        // Run without cloud skills, so it only creates the library row that a confirmation looks
        // up; no link is made.
        reconcile({{"ws1", records::CloudWorkspaceType::Team, {}}});
    }
    // A decision that passes the checks as it stands. The local hash is the folder's digest, while
    // the base hash h1 differs from it: a confirmation does not need equal content.
    records::CloudClaimConfirmation decision() {
        records::CloudClaimConfirmation d;
        d.rel_path = ".spaces/ws1/demo";
        d.workspace_id = "ws1";
        d.workspace_type = records::CloudWorkspaceType::Team;
        d.cloud_skill_id = "cs1";
        d.cloud_slug = "demo";
        d.local_hash = hash_;
        d.latest_version_id = "v2";
        d.latest_hash = "h2";
        d.base_version_id = "v1";
        d.base_version_no = "1.0.0";
        d.base_hash = "h1";
        d.versions = {{"v1", "1.0.0", "h1"}, {"v2", "2.0.0", "h2"}};
        d.action = records::ClaimAction::Associate;
        return d;
    }
    std::expected<records::CloudClaimResult, std::string> confirm(std::vector<records::CloudClaimConfirmation> d) {
        return lib::confirm_cloud_claims(c(), root(), "u1", d, pool());
    }
    std::string hash_;
};

TEST_F(CloudConfirm, EachCheckRefusesWithItsText) {
    using Edit = std::function<void(records::CloudClaimConfirmation&)>;
    // All edits go through one call, and errors are compared by position, so each refused decision
    // must add exactly one error, in input order.
    const std::vector<std::pair<Edit, std::string>> cases = {
        {[](auto& d) { d.workspace_id = "ws2"; }, "候选路径不属于该空间目录"},
        {[](auto& d) { d.rel_path = ".spaces/ws1/none"; }, "库记录不存在"},
        {[](auto& d) { d.cloud_slug = "Demo"; }, "云端技能 slug 与本地目录不一致"},
        {[](auto& d) { d.local_hash = "other"; }, "本地内容已变化，请重新扫描后确认"},
        {[](auto& d) { d.base_hash = "  "; }, "云端技能或版本信息不完整"},
        {[](auto& d) { d.versions.erase(d.versions.begin()); }, "基线版本不在云端版本列表中"},
        {[](auto& d) { d.versions.pop_back(); }, "最新版本不在云端版本列表中"},
    };
    std::vector<records::CloudClaimConfirmation> decisions;
    for (const auto& [edit, _] : cases) {
        decisions.push_back(decision());
        edit(decisions.back());
    }
    auto result = confirm(decisions);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->errors.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(result->errors[i].message, cases[i].second) << i;
    EXPECT_TRUE(result->claimed.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skill_attributions"), 0);

    // The same cloud skill already linked to another library skill of the owner.
    add_skill("other", "other");
    attribute("other", "cs1");
    EXPECT_EQ(confirm({decision()})->errors.at(0).message, "该云端技能已关联到其他本地实体");
    // Without this the link check above would refuse again before the absent folder could be
    // noticed. The library row stays, only the folder goes.
    exec("DELETE FROM library_skill_attributions");
    stdfs::remove_all(space("ws1/demo"));
    EXPECT_EQ(confirm({decision()})->errors.at(0).message, "库实体已不存在");
}

TEST_F(CloudConfirm, AnAcceptedDecisionLinksTheFolder) {
    // Both decisions name the same folder. The deferred one must leave neither a claim nor an
    // error, so that the second can still link it.
    auto deferred = decision();
    deferred.action = records::ClaimAction::Defer;
    auto same = decision();
    same.base_version_id = "v2";
    same.base_hash = "h2";
    same.versions.clear();  // base = latest needs no list
    auto result = confirm({deferred, same});
    ASSERT_TRUE(result);
    // The number stays 1.0.0 although the base is now v2: it is taken from the decision as given,
    // not looked up.
    EXPECT_EQ(result->claimed, (std::vector<records::CloudClaimMatch>{
                                   {".spaces/ws1/demo", "demo", "ws1", "cs1", "v2", "1.0.0", "confirmed"}}));
    EXPECT_TRUE(result->errors.empty());
    EXPECT_EQ(attribution(".spaces/ws1/demo"), "cs1|v2|v2");
    // The text is compared whole, so the key names and their alphabetical order are part of what
    // is checked.
    EXPECT_EQ(
        text("SELECT metadata_json FROM local_audit_events"),
        R"({"cloudSkillId":"cs1","matchKind":"confirmed","relPath":".spaces/ws1/demo","versionId":"v2","workspaceId":"ws1"})");
    // Already claimed by the owner: no trace at all.
    result = confirm({decision()});
    EXPECT_EQ(*result, records::CloudClaimResult{});
    // An unusable library root fails the whole call, even with no decisions, and is not put into
    // the result's error list.
    EXPECT_EQ(lib::confirm_cloud_claims(c(), root() / "gone", "u1", {}, pool()).error(),
              "库目录不可用: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace librarytest
