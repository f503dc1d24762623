// Local versions (numbering, idempotence, unreadable stored manifests, path moves), the cloud
// install and update transactions (all or nothing, what an update keeps), and the rows that the
// pruning of download snapshots reads.
#include <gtest/gtest.h>

#include <limits>

#include <fmt/format.h>

#include "backend/db/connection.hpp"
#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/db/local_management/versions_repo.hpp"
#include "tests/db/local_management/db_fixture.hpp"

namespace orvane_lib::db {
namespace {

using records::CloudWorkspaceType;
using records::IconSource;
using records::SkillManifest;
using testing::DbTest;

// Covers the numbering of local skill versions, the transactions that record a cloud install or
// update, and the choice of download snapshots to prune. Rows are prepared through small helpers
// or raw SQL, the repository function runs on the fixture's connection, and the outcome is read
// back from the tables. The manifests built here differ only in root path and content hash, the
// two values that identify a local version. The failure cases provoke a constraint error late in a
// transaction and then check that its earlier writes are gone.
SkillManifest manifest(std::string root, std::string hash) {
    SkillManifest m;
    m.root_path = std::move(root);
    m.content_hash = std::move(hash);
    m.total_size = 5;
    m.files = {{.path = "SKILL.md", .blob_hash = std::string(64, 'b'), .size = 5, .mime = "text/markdown"}};
    return m;
}

class VersionsRepoTest : public DbTest {
protected:
    // Writes the row directly, so a test can choose version numbers that the repository would not
    // assign. The manifest '{}' cannot be parsed: such a row serves for numbering and renaming,
    // but reading it back as a version fails.
    void store_version(std::string_view path, std::string_view number, std::string_view hash) {
        ASSERT_TRUE(
            db().execute("INSERT INTO local_skill_versions (id, skill_path, version_no, content_hash, "
                         "manifest_json) VALUES (?1, ?2, ?3, ?4, '{}')",
                         std::string(path) + "#" + std::string(number), path, number, hash));
    }
};

TEST_F(VersionsRepoTest, RecordingTheSameContentTwiceGivesTheSameVersion) {
    const auto m = manifest("/lib/pdf", "h1");
    auto first = record_local_skill_version(db(), m);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->version_no, "1.0.0");
    EXPECT_EQ(first->skill_path, "/lib/pdf");
    EXPECT_EQ(first->manifest, m);
    EXPECT_EQ(first->id.size(), 36u);
    auto second = record_local_skill_version(db(), m);
    ASSERT_TRUE(second);
    // The whole record is equal, id included, so the second call returned the stored row and did
    // not build a new one.
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_skill_versions"), 1);
}

TEST_F(VersionsRepoTest, NewNumbersFollowTheHighestMajorOfTheFolder) {
    struct Case {
        std::vector<std::string> stored;
        std::string next;
    };
    // The next number is the highest readable major plus one, with minor and patch at zero.
    // "1.0.0", "3" and "beta.9" give majors 1, 3 and none, hence 4.0.0. 12 beats 3 because majors
    // compare as numbers, not as text. Without a readable major the folder starts at 1.0.0.
    const Case cases[] = {
        {{"1.0.0", "3", "beta.9"}, "4.0.0"}, {{"12.5.1", "3.0.0"}, "13.0.0"}, {{}, "1.0.0"}, {{"+2.1"}, "3.0.0"},
        {{"x", ".5", ""}, "1.0.0"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = "/lib/case" + std::to_string(++n);
        int k = 0;
        // The stored hashes are old1, old2 and so on, never "new", so recording cannot match an
        // existing version and has to assign a number.
        for (const auto& number : c.stored) store_version(path, number, "old" + std::to_string(++k));
        auto recorded = record_local_skill_version(db(), manifest(path, "new"));
        ASSERT_TRUE(recorded) << recorded.error().message;
        EXPECT_EQ(recorded->version_no, c.next) << path;
    }
}

TEST_F(VersionsRepoTest, SameContentInTwoFoldersIsVersionedPerFolder) {
    // Only /lib/a gets a history, so a count shared between folders would show up as 7.0.0 or
    // 6.0.0 in /lib/b.
    store_version("/lib/a", "5.0.0", "older");
    auto in_a = record_local_skill_version(db(), manifest("/lib/a", "same"));
    auto in_b = record_local_skill_version(db(), manifest("/lib/b", "same"));
    ASSERT_TRUE(in_a && in_b);
    EXPECT_EQ(in_a->version_no, "6.0.0");
    EXPECT_EQ(in_b->version_no, "1.0.0");
    EXPECT_NE(in_a->id, in_b->id);
}

TEST_F(VersionsRepoTest, AnUnreadableStoredManifestFailsAsAConversionOfItsColumn) {
    store_version("/lib/a", "1.0.0", "h");  // manifest_json '{}' lacks every field
    auto found = find_local_skill_version(db(), "/lib/a", "h");
    ASSERT_FALSE(found);
    // Counting from zero in the order id, skill_path, version_no, content_hash, manifest_json,
    // index 4 is the manifest.
    EXPECT_TRUE(
        found.error().message.starts_with("Conversion error from type Text at index: 4, missing field `rootPath`"))
        << found.error().message;
    // Recording looks for the same folder and hash first and meets the damaged row. It passes that
    // error on instead of adding another version beside it.
    auto recorded = record_local_skill_version(db(), manifest("/lib/a", "h"));
    ASSERT_FALSE(recorded);
    EXPECT_EQ(recorded.error().message, found.error().message);
}

TEST(SemverMajorTest, ReadsTheSignedIntegerBeforeTheFirstDot) {
    // A single sign and leading zeros are accepted, so "007.1" gives 7. The part before the dot
    // must be a number from end to end: "1a.0", " 1.0" and a lone sign give nothing. One above the
    // 64-bit maximum gives nothing either, instead of wrapping round.
    const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
        {"3", 3},
        {"12.5.1", 12},
        {"+2.1", 2},
        {"-4.0.0", -4},
        {"007.1", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808.0.0", std::nullopt},
        {"beta.2", std::nullopt},
        {".5", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-.1", std::nullopt},
        {"+-1", std::nullopt},
        {"1a.0", std::nullopt},
        {" 1.0", std::nullopt},
    };
    for (const auto& [text, major] : cases) EXPECT_EQ(parse_semver_major(text), major) << text;
    // Unreadable entries are skipped, so "x" does not spoil the maximum of -3 and 2. If nothing is
    // readable the result is empty, which keeps it apart from a real major of 0.
    EXPECT_EQ(max_local_major_version({"-3", "2", "x"}), 2);
    EXPECT_EQ(max_local_major_version({"x", "beta"}), std::nullopt);
}

TEST_F(VersionsRepoTest, RenameMovesTheWholeHistory) {
    store_version("/stage/pdf", "1.0.0", "h1");
    store_version("/stage/pdf", "2.0.0", "h2");
    auto none = rename_local_skill_versions_path(db(), "/nowhere", "/lib/x");
    ASSERT_TRUE(none);
    // A path without versions is no error; the call succeeds and reports 0 moved rows.
    EXPECT_EQ(*none, 0);
    auto moved = rename_local_skill_versions_path(db(), "/stage/pdf", "/lib/pdf");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_skill_versions WHERE skill_path = '/lib/pdf'"), 2);

    // The hash h9 is new to /lib/pdf but the number 1.0.0 is already taken there by h1, so the
    // move breaks the uniqueness of folder and version number. Histories of two folders therefore
    // cannot be merged by renaming when their numbers overlap.
    store_version("/other", "1.0.0", "h9");
    auto clash = rename_local_skill_versions_path(db(), "/other", "/lib/pdf");
    ASSERT_FALSE(clash);
    EXPECT_TRUE(clash.error().message.starts_with("UNIQUE constraint failed")) << clash.error().message;
}

class CloudRecordsTest : public DbTest {
protected:
    // No hash is given here. The install takes base_hash and latest_cloud_hash from the manifest's
    // content hash, as the checks for "digest-2" show.
    CloudAttributionValues attribution(std::string owner = "u1") {
        return {.owner_user_id = std::move(owner),
                .cloud_skill_id = "cloud-1",
                .workspace_id = "w1",
                .workspace_type = CloudWorkspaceType::Team,
                .base_version = "ver-2"};
    }

    CloudInstallRecords install_values() {
        auto record = skill("s1", "pdf", ".spaces/w1/pdf");
        record.tags = {"document-processing", "office-productivity"};
        return {.record = record,
                .manifest = manifest("/lib/.spaces/w1/pdf", "digest-2"),
                .attribution = attribution()};
    }

    // The previous_ values repeat what install_values recorded, ver-2 and digest-2, while the
    // manifest and base_version carry the new state. The snapshot row is later checked against
    // both sides.
    CloudUpdateRecords update_values() {
        return {.library_skill_id = "s1",
                .title = "PDF v3",
                .description = "new description",
                .version = "3.0.0",
                .icon = "new-icon.png",
                .manifest = manifest("/lib/.spaces/w1/pdf", "digest-3"),
                .attribution = {.owner_user_id = "u1",
                                .cloud_skill_id = "cloud-1",
                                .workspace_id = "w1",
                                .workspace_type = CloudWorkspaceType::Team,
                                .base_version = "ver-3"},
                .previous_version_id = "ver-2",
                .previous_content_hash = "digest-2",
                .snapshot_id = "snap-1",
                .library_folder = "/lib/.spaces/w1/pdf",
                .snapshot_folder = "/snapshots/snap-1"};
    }

    // A fatal failure in here ends this helper only; the calling test carries on with its next
    // line.
    void installed() {
        auto done = commit_cloud_install_records(db(), install_values());
        ASSERT_TRUE(done) << done.error();
    }
};

TEST_F(CloudRecordsTest, InstallWritesRowTagsAndAttributionTogether) {
    installed();
    auto record = load_library_skill(db(), "s1");
    ASSERT_TRUE(record && record->has_value());
    // The tags were given with document-processing first and come back the other way round, so the
    // loaded order is neither the order given nor alphabetical.
    EXPECT_EQ((*record)->tags, (std::vector<std::string>{"office-productivity", "document-processing"}));
    auto a = load_skill_attribution(db(), "s1", "u1");
    ASSERT_TRUE(a && a->has_value());
    // Right after an install the base and the latest known cloud state are the same. They can
    // drift apart later, which the update test imitates by setting ver-9.
    EXPECT_EQ((*a)->base_version, "ver-2");
    EXPECT_EQ((*a)->latest_cloud_version, "ver-2");
    EXPECT_EQ((*a)->base_hash, "digest-2");
    EXPECT_EQ((*a)->latest_cloud_hash, "digest-2");
    EXPECT_EQ((*a)->workspace_type, CloudWorkspaceType::Team);
    EXPECT_EQ((*a)->listing_hash, std::nullopt);
}

TEST_F(CloudRecordsTest, AFailedAttributionLeavesNoLibraryRowOrTags) {
    // Within one account a cloud skill links to one entity only.
    exec(
        "INSERT INTO library_skills (id, slug, rel_path, content_hash, manifest_json) VALUES ('other', 'o', 'o', 'h', "
        "'{}')");
    // This row already holds the pair u1 and cloud-1, so the install of s1 fails on its
    // attribution.
    exec(
        "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
        "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash) "
        "VALUES ('other', 'u1', 'cloud-1', 'w1', 'team', 'v', 'h', 'v', 'h')");
    auto failed = commit_cloud_install_records(db(), install_values());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "UNIQUE constraint failed: library_skill_attributions.owner_user_id, "
              "library_skill_attributions.cloud_skill_id");
    // The attribution is what fails, so the library row and the tags of s1 must be rolled back
    // with it. The filter on s1 leaves out the row named other.
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skills WHERE id = 's1'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_skill_tags WHERE library_skill_id = 's1'"), 0);
}

TEST_F(CloudRecordsTest, UpdateRewritesContentAndAttributionButKeepsListingHashAndCreation) {
    installed();
    // These values are markers. listing_hash and created_at must survive the update, while ver-9
    // and digest-9 match neither the installed nor the new version, so finding ver-3 and digest-3
    // later proves that the update wrote them.
    exec(
        "UPDATE library_skill_attributions SET listing_hash = 'listing', created_at = '2020-01-01 00:00:00', "
        "latest_cloud_version = 'ver-9', latest_cloud_hash = 'digest-9'");
    // An icon whose source is author may be replaced by the cloud's icon; the next test shows that
    // a custom one may not.
    exec("UPDATE library_skills SET icon = 'old.png', icon_source = 'author'");
    auto done = commit_cloud_update_records(db(), update_values());
    ASSERT_TRUE(done) << done.error();

    auto record = load_library_skill(db(), "s1");
    ASSERT_TRUE(record && record->has_value());
    EXPECT_EQ((*record)->title, "PDF v3");
    EXPECT_EQ((*record)->content_hash, "digest-3");
    EXPECT_EQ((*record)->icon, "new-icon.png");
    EXPECT_EQ((*record)->manifest_json, records::json::to_json(update_values().manifest));
    auto a = load_skill_attribution(db(), "s1", "u1");
    ASSERT_TRUE(a && a->has_value());
    EXPECT_EQ((*a)->listing_hash, "listing");
    EXPECT_EQ((*a)->created_at, "2020-01-01 00:00:00");
    EXPECT_EQ((*a)->base_version, "ver-3");
    EXPECT_EQ((*a)->latest_cloud_version, "ver-3");
    EXPECT_EQ((*a)->base_hash, "digest-3");
    EXPECT_EQ((*a)->latest_cloud_hash, "digest-3");

    // One count over all conditions: a single wrong column makes it 0. The previous_ columns hold
    // ver-2 and digest-2 although the attribution row had ver-9 and digest-9 as its latest state.
    // resolved_at stays NULL while the snapshot is active.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_download_snapshots WHERE id = 'snap-1' AND status = 'active' AND "
                    "skill_path = '/lib/.spaces/w1/pdf' AND snapshot_path = '/snapshots/snap-1' AND "
                    "previous_cloud_skill_id = 'cloud-1' AND previous_version_id = 'ver-2' AND "
                    "previous_content_hash = 'digest-2' AND installed_version_id = 'ver-3' AND "
                    "installed_content_hash = 'digest-3' AND resolved_at IS NULL"),
              1);
}

TEST_F(CloudRecordsTest, UpdateKeepsACustomIcon) {
    installed();
    ASSERT_TRUE(set_library_skill_icon(db(), "s1", std::string("blob:" + std::string(64, 'e')), IconSource::Custom));
    ASSERT_TRUE(commit_cloud_update_records(db(), update_values()));
    auto record = load_library_skill(db(), "s1");
    ASSERT_TRUE(record && record->has_value());
    // The icon and its source are left alone, yet the title changes, so a custom icon does not
    // block the rest of the update.
    EXPECT_EQ((*record)->icon, "blob:" + std::string(64, 'e'));
    EXPECT_EQ((*record)->icon_source, IconSource::Custom);
    EXPECT_EQ((*record)->title, "PDF v3");
}

TEST_F(CloudRecordsTest, AFailedSnapshotInsertLeavesTheSkillAndAttributionAsTheyWere) {
    installed();
    // Takes the id snap-1 in advance, so the update fails when it inserts its own snapshot row.
    exec(
        "INSERT INTO local_download_snapshots (id, skill_path, snapshot_path, previous_cloud_skill_id, "
        "previous_version_id, previous_content_hash, installed_version_id, installed_content_hash) "
        "VALUES ('snap-1', 'p', 's', 'c', 'v', 'h', 'v', 'h')");
    auto failed = commit_cloud_update_records(db(), update_values());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "UNIQUE constraint failed: local_download_snapshots.id");
    EXPECT_EQ(text("SELECT title FROM library_skills WHERE id = 's1'"), "Title of pdf");
    // The library row got its hash from the install's record, 64 times 'a', and not from the
    // manifest, whose digest-2 went to the attribution. Finding either digest here would be wrong.
    EXPECT_EQ(text("SELECT content_hash FROM library_skills WHERE id = 's1'"), std::string(64, 'a'));
    EXPECT_EQ(text("SELECT base_version FROM library_skill_attributions WHERE library_skill_id = 's1'"), "ver-2");
}

TEST_F(CloudRecordsTest, TransactionsRefuseToNestInTheCallersTransaction) {
    // The commit functions begin a transaction of their own and SQLite does not nest them, so a
    // caller must not have one open on the same connection.
    auto outer = Transaction::begin(db());
    ASSERT_TRUE(outer);
    auto failed = commit_cloud_install_records(db(), install_values());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "cannot start a transaction within a transaction");
}

class SnapshotPruningTest : public DbTest {
protected:
    // The creation time is passed in because pruning orders by it. The version columns are
    // placeholders shared by every row.
    void snapshot(std::string_view id, std::string_view path, std::string_view created_at,
                  std::string_view status = "active") {
        ASSERT_TRUE(
            db().execute("INSERT INTO local_download_snapshots (id, skill_path, snapshot_path, "
                         "previous_cloud_skill_id, previous_version_id, previous_content_hash, "
                         "installed_version_id, installed_content_hash, status, created_at) "
                         "VALUES (?1, ?2, ?3, 'c', 'v', 'h', 'v', 'h', ?4, ?5)",
                         id, path, "/snap/" + std::string(id), status, created_at));
    }

    // Reduces the rows to their ids in the order returned, so a test can check selection and order
    // in one comparison.
    std::vector<std::string> prunable(std::string_view path, std::int64_t keep) {
        auto rows = list_prunable_download_snapshots(db(), path, keep);
        EXPECT_TRUE(rows) << rows.error().message;
        std::vector<std::string> ids;
        if (rows)
            for (const auto& r : *rows) ids.push_back(r.id);
        return ids;
    }
};

TEST_F(SnapshotPruningTest, ListsTheActiveSnapshotsBeyondTheNewestNewestFirst) {
    // s00 is the oldest, on 1 January, and s21 the newest, on 22 January. Keeping 20 retains s21
    // down to s02 and leaves s01 and s00, newest first. The zero padding makes the dates sort
    // correctly as text.
    for (int i = 0; i < 22; ++i)
        snapshot(fmt::format("s{:02}", i), "/lib/pdf", fmt::format("2025-01-{:02} 00:00:00", i + 1));
    // Both extra rows are older than all the others, so they would be listed if expired snapshots
    // or other folders were not left out.
    snapshot("expired", "/lib/pdf", "2024-01-01 00:00:00", "expired");
    snapshot("elsewhere", "/lib/other", "2024-01-01 00:00:00");
    EXPECT_EQ(prunable("/lib/pdf", 20), (std::vector<std::string>{"s01", "s00"}));
    auto rows = list_prunable_download_snapshots(db(), "/lib/pdf", 21);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<DownloadSnapshotRef>{{"s00", "/snap/s00"}}));

    ASSERT_TRUE(expire_download_snapshot(db(), "s00"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_download_snapshots WHERE id = 's00' AND status = 'expired' "
                    "AND resolved_at IS NOT NULL"),
              1);
    // With s00 expired, 21 active snapshots remain and all of them fit within the 21 to keep.
    EXPECT_TRUE(prunable("/lib/pdf", 21).empty());
}

TEST_F(SnapshotPruningTest, EqualTimesKeepTheLatestWritten) {
    // Snapshots written in the same second: the one written last is the newest.
    for (const char* id : {"zz-first", "mm-second", "aa-third"}) snapshot(id, "/lib/pdf", "2025-01-01 00:00:00");
    // All three times are equal, so the order of writing decides and aa-third is the one kept.
    // Sorting by id in descending order would have kept zz-first instead.
    EXPECT_EQ(prunable("/lib/pdf", 1), (std::vector<std::string>{"mm-second", "zz-first"}));
}

TEST(CloudFileMessagesTest, NameThePathAndTheSystemError) {
    const auto error = std::make_error_code(std::errc::no_such_file_or_directory);
    EXPECT_EQ(format_read_skill_file_error("/lib/pdf/SKILL.md", error),
              "无法读取技能文件 /lib/pdf/SKILL.md: No such file or directory");
    // Unlike the read error above, this text is the bare system message, without the path or any
    // wording of its own.
    EXPECT_EQ(format_snapshot_error(error), "No such file or directory");
}

}  // namespace
}  // namespace orvane_lib::db
