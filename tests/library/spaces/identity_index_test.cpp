// The library identity index files: where they live, upsert and removal of claims, the listing
// that survives link cycles, the refresh sweep, and files that must never be overwritten.
#include "backend/library/spaces/identity_index.hpp"

#include <algorithm>
#include <regex>

#include "backend/db/local_management/library_skills_repo.hpp"
#include "tests/db/local_management/db_fixture.hpp"
#include "tests/sync/folder_fixture.hpp"

namespace folders_test {
namespace {

namespace library = orvane_lib::library;
using orvane_lib::records::CloudWorkspaceType;
using orvane_lib::records::IndexClaim;
using orvane_lib::records::IndexFile;

// Writes, reads, lists and sweeps small JSON files that record which owner claims which space
// copy, first on plain folders and then from database rows. This helper makes a fixed claim, with
// a set time, so that file text can be compared byte for byte. The folder tests build the expected
// path by hand and compare owners in file order. The database tests collect claims for an owner,
// write them out, and read them back to show that nothing is lost on the way.
IndexClaim claim(std::string owner, std::string version = "v1") {
    return IndexClaim{
        .owner_user_id = std::move(owner),
        .library_skill_id = "lib-1",
        .cloud_skill_id = "cs-1",
        .workspace_id = "ws",
        .workspace_type = CloudWorkspaceType::Team,
        .base_version = version,
        .base_hash = "bh",
        .latest_cloud_version = version,
        .latest_cloud_hash = "lh",
        .listing_hash = std::nullopt,
        .updated_at = "2026-03-01T08:09:10+00:00",
    };
}

// A file that could not be read gives an empty list, so a comparison fails cleanly instead of
// dereferencing an empty optional.
std::vector<std::string> owners(const std::optional<IndexFile>& file) {
    std::vector<std::string> out;
    if (file)
        for (const auto& c : file->claims) out.push_back(c.owner_user_id);
    return out;
}

class IdentityIndexTest : public FolderTest {
protected:
    stdfs::path root() const { return at("skills"); }
    // Spells the path out instead of calling identity_index_path, so the tests notice if the
    // library moves its files.
    stdfs::path index(std::string_view ws, std::string_view slug) const {
        return root() / ".orvane-index" / "claims" / std::string(ws) / (std::string(slug) + ".json");
    }
};

TEST(IdentityIndexPath, OnlySpaceCopiesHaveAnIndexFile) {
    EXPECT_EQ(library::identity_index_path("/lib", ".spaces/ws/my-skill"),
              stdfs::path("/lib/.orvane-index/claims/ws/my-skill.json"));
    // These cover a flat folder, a missing slug, an extra level, a trailing slash, the wrong
    // letter case, a parent step, a backslash, an empty segment, a dot segment and the empty path.
    // Each would otherwise lead to a wrong or shared index file.
    for (const char* rel : {"my-skill", ".spaces/ws", ".spaces/ws/a/b", ".spaces/ws/my-skill/", ".Spaces/ws/my-skill",
                            ".spaces/../my-skill", ".spaces/ws/a\\b", ".spaces//x", ".spaces/ws/.", ""})
        EXPECT_EQ(library::identity_index_path("/lib", rel), std::nullopt) << rel;
}

TEST_F(IdentityIndexTest, UpsertWritesThePrettyFormAndKeepsOtherOwners) {
    ASSERT_TRUE(library::upsert_index_claim(root(), ".spaces/ws/pdf", claim("user-b")));
    // The exact text is fixed: two-space indent, camelCase keys in this order, an absent listing
    // hash written as null, and no newline at the end.
    EXPECT_EQ(read(index("ws", "pdf")),
              "{\n"
              "  \"schemaVersion\": 1,\n"
              "  \"relPath\": \".spaces/ws/pdf\",\n"
              "  \"claims\": [\n"
              "    {\n"
              "      \"ownerUserId\": \"user-b\",\n"
              "      \"librarySkillId\": \"lib-1\",\n"
              "      \"cloudSkillId\": \"cs-1\",\n"
              "      \"workspaceId\": \"ws\",\n"
              "      \"workspaceType\": \"team\",\n"
              "      \"baseVersion\": \"v1\",\n"
              "      \"baseHash\": \"bh\",\n"
              "      \"latestCloudVersion\": \"v1\",\n"
              "      \"latestCloudHash\": \"lh\",\n"
              "      \"listingHash\": null,\n"
              "      \"updatedAt\": \"2026-03-01T08:09:10+00:00\"\n"
              "    }\n"
              "  ]\n"
              "}");
    ASSERT_TRUE(library::upsert_index_claim(root(), ".spaces/ws/pdf", claim("user-a")));
    // user-a was added second but stands first, so the claims are kept in owner order, not in
    // order of arrival.
    EXPECT_EQ(owners(library::read_identity_index_file(index("ws", "pdf"))),
              (std::vector<std::string>{"user-a", "user-b"}));

    // Any number of earlier claims of the same owner are replaced by the one new claim.
    IndexFile doubled{.rel_path = "old", .claims = {claim("user-a", "v0"), claim("user-a", "v0"), claim("user-b")}};
    ASSERT_TRUE(library::write_identity_index_file(index("ws", "pdf"), doubled));
    ASSERT_TRUE(library::upsert_index_claim(root(), ".spaces/ws/pdf", claim("user-a", "v2")));
    auto file = library::read_identity_index_file(index("ws", "pdf"));
    EXPECT_EQ(owners(file), (std::vector<std::string>{"user-a", "user-b"}));
    EXPECT_EQ(file->claims[0].base_version, "v2");
    EXPECT_EQ(file->rel_path, ".spaces/ws/pdf");
    // The other owner's claim has to come through the rewrite with all its fields unchanged.
    EXPECT_EQ(library::read_owner_index_claim(root(), ".spaces/ws/pdf", "user-b"), claim("user-b"));
    EXPECT_EQ(library::read_owner_index_claim(root(), ".spaces/ws/pdf", "user-c"), std::nullopt);

    // No temporary file stays behind.
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(index("ws", "pdf").parent_path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"pdf.json"});
}

TEST_F(IdentityIndexTest, FlatFoldersHaveNoIndexAndEveryOperationSucceeds) {
    // A flat folder has no index path, which counts as nothing to do, not as an error.
    EXPECT_TRUE(library::upsert_index_claim(root(), "my-skill", claim("u")));
    EXPECT_TRUE(library::remove_index_claims(root(), "my-skill", "u"));
    EXPECT_EQ(library::read_owner_index_claim(root(), "my-skill", "u"), std::nullopt);
    // Not even the root was created, so none of the calls touched the disk.
    EXPECT_FALSE(exists_no_follow(root()));
}

TEST_F(IdentityIndexTest, UnusableFilesAreNeverOverwritten) {
    // A file of another schema may hold fields this code does not know, such as "future";
    // rewriting it would drop them.
    const std::string other_schema = R"({"schemaVersion": 2, "relPath": ".spaces/ws/a", "claims": [], "future": 1})";
    const std::string not_json = "{ this is not json";
    write(index("ws", "a"), other_schema);
    write(index("ws", "b"), not_json);
    stdfs::create_directories(index("ws", "c"));  // a folder where the file should be
    for (const char* slug : {"a", "b", "c"}) {
        const std::string rel = std::string(".spaces/ws/") + slug;
        EXPECT_EQ(library::read_identity_index_file(index("ws", slug)), std::nullopt) << slug;
        // Success here means the file was left alone. An unusable index file does not make the
        // caller's operation fail.
        EXPECT_TRUE(library::upsert_index_claim(root(), rel, claim("u"))) << slug;
        EXPECT_TRUE(library::remove_index_claims(root(), rel, "u")) << slug;
    }
    EXPECT_EQ(read(index("ws", "a")), other_schema);
    EXPECT_EQ(read(index("ws", "b")), not_json);
    EXPECT_TRUE(stdfs::is_directory(index("ws", "c")));
    // read_identity_index_file gives nullopt in both cases, so the state is what tells them apart:
    // a missing file may be created, an unusable one must be kept.
    EXPECT_EQ(library::load_identity_index_file(index("ws", "a")).state, library::IndexFileLoad::State::Unusable);
    EXPECT_EQ(library::load_identity_index_file(index("ws", "none")).state, library::IndexFileLoad::State::Missing);
}

TEST_F(IdentityIndexTest, RemovingClaims) {
    ASSERT_TRUE(library::upsert_index_claim(root(), ".spaces/ws/one", claim("u1")));
    ASSERT_TRUE(library::upsert_index_claim(root(), ".spaces/ws/two", claim("u1")));
    ASSERT_TRUE(library::upsert_index_claim(root(), ".spaces/ws/two", claim("u2")));
    // The raw text is kept, so the next check would also catch a rewrite that changed just the
    // layout.
    const auto before = read(index("ws", "two"));

    ASSERT_TRUE(library::remove_index_claims(root(), ".spaces/ws/two", "someone-else"));
    EXPECT_EQ(read(index("ws", "two")), before);

    ASSERT_TRUE(library::remove_index_claims(root(), ".spaces/ws/one", "u1"));
    // Removing the last claim deletes the file instead of leaving an empty list, but the workspace
    // folder stays.
    EXPECT_FALSE(exists_no_follow(index("ws", "one")));
    EXPECT_TRUE(stdfs::is_directory(index("ws", "one").parent_path()));

    // u2 still has a claim here, so the file is rewritten with it and not deleted.
    ASSERT_TRUE(library::remove_index_claims(root(), ".spaces/ws/two", "u1"));
    EXPECT_EQ(owners(library::read_identity_index_file(index("ws", "two"))), std::vector<std::string>{"u2"});
}

TEST_F(IdentityIndexTest, WriteFailuresKeepThePreviousFile) {
    // A plain file sits where a parent folder is needed, so creating the folder fails before any
    // temporary is written.
    write(at("blocker"), "x");
    auto no_dir = library::write_identity_index_file(at("blocker/ws/a.json"), IndexFile{});
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error(), "无法创建索引目录 " + at("blocker/ws").string() + ": Not a directory (os error 20)");

    write(at("idx/dir.json/inner"), "x");  // a non-empty folder cannot be replaced by a file
    auto no_replace = library::write_identity_index_file(at("idx/dir.json"), IndexFile{});
    ASSERT_FALSE(no_replace);
    EXPECT_EQ(no_replace.error(), "无法替换索引文件 " + at("idx/dir.json").string() + ": Is a directory (os error 21)");
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(at("idx"))) names.push_back(e.path().filename().string());
    // The failure comes at the final replacement, when the new content already exists as a
    // temporary; that temporary must be gone as well.
    EXPECT_EQ(names, std::vector<std::string>{"dir.json"});
}

TEST_F(IdentityIndexTest, StartRemovesOnlyTheTemporariesOfStoppedWrites) {
    // A finished index file in the same folder shows that the cleanup leaves completed writes
    // alone.
    ASSERT_TRUE(library::upsert_index_claim(root(), ".spaces/ws/a", claim("me")));
    const auto folder = index("ws", "a").parent_path();
    // The shape that counts is tmp- followed by a UUID, on a regular file. The half-written JSON
    // inside plays no part in the choice.
    write(folder / "tmp-0a1b2c3d-0000-4000-8000-000000000000", "{\"half");
    // Other names, and a folder of the temporaries' shape, are not a stopped write's.
    write(folder / "tmp-short", "x");
    write(folder / "notes.json", "x");
    stdfs::create_directories(folder / "tmp-0a1b2c3d-0000-4000-8000-000000000001");
    EXPECT_EQ(library::remove_interrupted_index_writes(root()), 1u);
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.json", "notes.json", "tmp-0a1b2c3d-0000-4000-8000-000000000001",
                                               "tmp-short"}));
    EXPECT_EQ(owners(library::read_identity_index_file(index("ws", "a"))), std::vector<std::string>{"me"});
    // A root that does not exist has nothing to remove and is no error.
    EXPECT_EQ(library::remove_interrupted_index_writes(at("absent")), 0u);
}

TEST_F(IdentityIndexTest, ListingFollowsFolderLinksOnceAndEndsCycles) {
    const auto claims = root() / ".orvane-index" / "claims";
    write(claims / "ws/a.json", "{}");
    write(claims / "ws/deep/er/b.json", "{}");
    // The extension must be lower-case .json after a non-empty stem, so this file, the bare .json
    // and notes.txt are left out.
    write(claims / "ws/c.JSON", "{}");
    write(claims / "ws/.json", "{}");
    write(claims / "ws/notes.txt", "{}");
    link(claims, claims / "ws/loop");       // a cycle back to the top
    link(claims / "ws", claims / "alias");  // the same folder a second time
    // ws can be reached directly, through alias and through loop, yet a.json may appear once.
    // Without a record of visited folders the loop would lead back to the top again and again.
    auto files = library::list_index_files(claims);
    // Names are compared, not whole paths, so the test does not fix which route to a folder is the
    // one reported.
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.json", "b.json"}));
    EXPECT_TRUE(library::list_index_files(at("missing")).empty());
}

TEST_F(IdentityIndexTest, RefreshRewritesTheOwnersClaimsAndSweepsTheRest) {
    // Four outcomes are prepared: a file with just the owner's claim, a shared one, one of another
    // owner, and one that can't be parsed.
    ASSERT_TRUE(library::upsert_index_claim(root(), ".spaces/ws/only-mine", claim("me")));
    ASSERT_TRUE(library::upsert_index_claim(root(), ".spaces/ws/shared", claim("me")));
    ASSERT_TRUE(library::upsert_index_claim(root(), ".spaces/ws/shared", claim("other")));
    ASSERT_TRUE(library::upsert_index_claim(root(), ".spaces/ws2/theirs", claim("other")));
    write(index("ws", "broken"), "not json");
    write(root() / ".orvane-index/claims/ws/upper.JSON", "keep");
    write(root() / ".orvane-index/elsewhere/x.json", "keep");
    // The kept space copy is also reachable through a folder link listed first.
    link(root() / ".orvane-index/claims/keep", root() / ".orvane-index/claims/aaa-alias");

    // This list is the owner's full set of claims: any claim of "me" that is not in it counts as
    // outdated.
    const std::vector<library::IndexClaimUpdate> updates = {{".spaces/keep/pdf", claim("me", "v9")}};
    ASSERT_TRUE(library::refresh_identity_index_files(root(), "me", updates));

    EXPECT_EQ(owners(library::read_identity_index_file(index("keep", "pdf"))), std::vector<std::string>{"me"});
    EXPECT_EQ(library::read_owner_index_claim(root(), ".spaces/keep/pdf", "me")->base_version, "v9");
    // Nobody else claimed this copy, so dropping the owner's claim deletes the file; the shared
    // file below just loses one entry.
    EXPECT_FALSE(exists_no_follow(index("ws", "only-mine")));
    EXPECT_EQ(owners(library::read_identity_index_file(index("ws", "shared"))), std::vector<std::string>{"other"});
    EXPECT_EQ(owners(library::read_identity_index_file(index("ws2", "theirs"))), std::vector<std::string>{"other"});
    // A file that can't be parsed might hold claims of others, so the sweep leaves it as it is.
    EXPECT_EQ(read(index("ws", "broken")), "not json");
    // The sweep does not take up .JSON names, nor anything outside the claims folder, as the next
    // check shows.
    EXPECT_EQ(read(root() / ".orvane-index/claims/ws/upper.JSON"), "keep");
    EXPECT_EQ(read(root() / ".orvane-index/elsewhere/x.json"), "keep");
}

TEST(Rfc3339, WritesTheFewestFractionDigits) {
    using namespace std::chrono;
    const auto base = sys_days{year{2026} / 3 / 1} + hours{8} + minutes{9} + seconds{10};
    EXPECT_EQ(library::rfc3339_utc(time_point_cast<system_clock::duration>(base)), "2026-03-01T08:09:10+00:00");
    // Fractions come in groups of three digits: 120 ms gives .120, not .12. 123450 µs does not fit
    // in three digits and takes six, and 1 ns needs all nine.
    EXPECT_EQ(library::rfc3339_utc(base + milliseconds{120}), "2026-03-01T08:09:10.120+00:00");
    EXPECT_EQ(library::rfc3339_utc(base + microseconds{123450}), "2026-03-01T08:09:10.123450+00:00");
    EXPECT_EQ(library::rfc3339_utc(base + nanoseconds{1}), "2026-03-01T08:09:10.000000001+00:00");
    // The current time can have any fraction, so the pattern allows none or three, six or nine
    // digits and nothing between.
    EXPECT_TRUE(std::regex_match(library::rfc3339_utc(system_clock::now()),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
}

// Seeds three skills and three attributions: "me" owns a flat copy and the pdf space copy, "other"
// owns the doc space copy. root_ is just a path here; the index writes create what they need below
// it.
class IdentityIndexDbTest : public orvane_lib::db::testing::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        root_ = dir() / "skills";
        ASSERT_TRUE(insert_library_skill(db(), skill("s-flat", "flat", "flat")));
        ASSERT_TRUE(insert_library_skill(db(), skill("s-pdf", "pdf", ".spaces/ws/pdf")));
        ASSERT_TRUE(insert_library_skill(db(), skill("s-doc", "doc", ".spaces/ws/doc")));
        attribute("s-flat", "me");
        attribute("s-pdf", "me");
        attribute("s-doc", "other");
    }
    void attribute(std::string_view skill_id, std::string_view owner) {
        // Base and latest versions get different values, b1 and l1, so a mix-up of the two columns
        // shows. ?1 is used twice, which makes the cloud id cloud-s-pdf for s-pdf.
        ASSERT_TRUE(db().execute(
            "INSERT INTO library_skill_attributions (library_skill_id, owner_user_id, cloud_skill_id, workspace_id, "
            "workspace_type, base_version, base_hash, latest_cloud_version, latest_cloud_hash, listing_hash) "
            "VALUES (?1, ?2, 'cloud-' || ?1, 'ws', 'creator', 'b1', 'bh', 'l1', 'lh', 'list')",
            skill_id, owner));
    }
    stdfs::path root_;
};

TEST_F(IdentityIndexDbTest, CollectsOneClaimPerAttributedSpaceCopy) {
    auto updates = library::collect_index_claims_for_owner(db(), "me");
    ASSERT_TRUE(updates) << updates.error();
    // Of the three rows, s-flat drops out because a flat folder has no index file, and s-doc
    // because it belongs to the other owner.
    ASSERT_EQ(updates->size(), 1u);
    const auto& u = (*updates)[0];
    EXPECT_EQ(u.rel_path, ".spaces/ws/pdf");
    EXPECT_EQ(u.claim.owner_user_id, "me");
    EXPECT_EQ(u.claim.library_skill_id, "s-pdf");
    EXPECT_EQ(u.claim.cloud_skill_id, "cloud-s-pdf");
    EXPECT_EQ(u.claim.workspace_type, CloudWorkspaceType::Creator);
    EXPECT_EQ(u.claim.base_version, "b1");
    EXPECT_EQ(u.claim.latest_cloud_version, "l1");
    EXPECT_EQ(u.claim.listing_hash, "list");

    ASSERT_TRUE(library::refresh_identity_index_files(root_, "me", *updates));
    // Compares the whole claim, its time included, so collecting, writing and parsing must agree
    // on each field.
    EXPECT_EQ(library::read_owner_index_claim(root_, ".spaces/ws/pdf", "me"), u.claim);
}

TEST_F(IdentityIndexDbTest, WritesTheClaimOfOneSkill) {
    ASSERT_TRUE(library::write_index_claim_for_skill(db(), root_, "s-doc", "other"));
    auto written = library::read_owner_index_claim(root_, ".spaces/ws/doc", "other");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->cloud_skill_id, "cloud-s-doc");

    // A missing skill or attribution row writes nothing.
    ASSERT_TRUE(library::write_index_claim_for_skill(db(), root_, "s-doc", "me"));
    ASSERT_TRUE(library::write_index_claim_for_skill(db(), root_, "no-such-skill", "me"));
    // Both calls above succeeded, yet the file that "other" has for doc gained no claim for "me".
    EXPECT_EQ(library::read_owner_index_claim(root_, ".spaces/ws/doc", "me"), std::nullopt);

    // Without the table the query itself fails. That must come back as an error and not be taken
    // for a missing row, which would look like success.
    exec("DROP TABLE library_skill_attributions;");
    auto broken = library::write_index_claim_for_skill(db(), root_, "s-doc", "other");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("sqlite error: ")) << broken.error();
}

}  // namespace
}  // namespace folders_test
