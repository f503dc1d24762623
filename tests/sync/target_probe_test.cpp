// Probe, guard and removal at a deployment place.
#include <sys/stat.h>

#include "backend/sync/target_probe.hpp"
#include "tests/sync/folder_fixture.hpp"

namespace folders_test {
namespace {

using orvane_lib::records::DeploymentMode;
using orvane_lib::sync::guard_target_replacement;
using orvane_lib::sync::probe_deploy_target;
using orvane_lib::sync::remove_deploy_target;
using orvane_lib::sync::ReplaceAuthority;
using orvane_lib::sync::TargetOccupancy;

// Exercises the three steps of replacing what sits at a deployment place: probing the entry,
// deciding whether the caller's authority allows replacing it, and removing it. The fixture
// prepares a library skill and an agent folder, and probe() reports the occupancy relative to an
// expected source. The guard is tested as a plain table of occupancies against authorities.
// Removal takes the occupancy found earlier as an argument, so a place that changed after the
// probe is covered too.
class TargetProbeTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        write(at("lib/skill/SKILL.md"), "# skill");
        stdfs::create_directories(at("agent"));
    }
    TargetOccupancy probe(std::string_view place, std::optional<stdfs::path> expected) {
        auto r = probe_deploy_target(at(place), expected);
        EXPECT_TRUE(r) << (r ? "" : r.error());
        // A probe error is recorded as a test failure, and Absent is returned so that the
        // remaining expectations still run.
        return r ? *r : TargetOccupancy::Absent;
    }
};

TEST_F(TargetProbeTest, TellsTheFiveOccupancies) {
    const auto lib = at("lib/skill");
    link(lib, at("agent/abs-link"));
    link("../lib/skill", at("agent/rel-link"));
    link(lib.string() + "//", at("agent/spelled-link"));  // same folder, other spelling
    // lib-alias is created only on the next line. That works because a symlink stores its target
    // as text, which is resolved when the link is followed.
    link(at("lib-alias/skill"), at("agent/alias-link"));  // resolves to the same folder
    stdfs::create_symlink(at("lib"), at("lib-alias"));
    link(at("lib/other"), at("agent/other-link"));
    link(at("lib/missing"), at("agent/dangling"));
    stdfs::create_directories(at("agent/real-dir"));
    write(at("agent/file"), "x");
    // A fifo is neither a link, a folder nor a regular file; the probe reports it as RealFile, the
    // occupancy for which the guard demands the strongest authority.
    ASSERT_EQ(::mkfifo(at("agent/fifo").c_str(), 0600), 0);

    EXPECT_EQ(probe("agent/nothing", lib), TargetOccupancy::Absent);
    // A lookup below a regular file fails with ENOTDIR instead of ENOENT, and has to count as
    // absence as well, not as an error.
    EXPECT_EQ(probe("agent/file/below", lib), TargetOccupancy::Absent);  // parent is a file
    EXPECT_EQ(probe("agent/abs-link", lib), TargetOccupancy::LinkToSource);
    EXPECT_EQ(probe("agent/rel-link", lib), TargetOccupancy::LinkToSource);
    EXPECT_EQ(probe("agent/spelled-link", lib), TargetOccupancy::LinkToSource);
    EXPECT_EQ(probe("agent/alias-link", lib), TargetOccupancy::LinkToSource);
    // Without an expected source there is nothing to match, so the link that was LinkToSource
    // above is now foreign.
    EXPECT_EQ(probe("agent/abs-link", std::nullopt), TargetOccupancy::ForeignLink);
    EXPECT_EQ(probe("agent/other-link", lib), TargetOccupancy::ForeignLink);
    EXPECT_EQ(probe("agent/dangling", lib), TargetOccupancy::ForeignLink);
    EXPECT_EQ(probe("agent/real-dir", lib), TargetOccupancy::RealDir);
    EXPECT_EQ(probe("agent/file", lib), TargetOccupancy::RealFile);
    EXPECT_EQ(probe("agent/fifo", lib), TargetOccupancy::RealFile);
}

// With lib/gone missing, resolving cannot show that two paths are the same folder, so the target
// text decides. The second link shows that a dot component and a trailing slash do not matter; the
// third is foreign although its alias leads to the same place.
TEST_F(TargetProbeTest, ALinkToAVanishedLibraryFolderMatchesOnlyByItsText) {
    link(at("lib/gone"), at("agent/exact"));
    link(at("lib/./gone/"), at("agent/same-text"));
    link(at("lib-alias/gone"), at("agent/via-alias"));
    stdfs::create_symlink(at("lib"), at("lib-alias"));
    EXPECT_EQ(probe("agent/exact", at("lib/gone")), TargetOccupancy::LinkToSource);
    EXPECT_EQ(probe("agent/same-text", at("lib/gone")), TargetOccupancy::LinkToSource);
    EXPECT_EQ(probe("agent/via-alias", at("lib/gone")), TargetOccupancy::ForeignLink);
}

TEST_F(TargetProbeTest, APlaceThatCannotBeExaminedIsAnError) {
    link(at("loop"), at("loop"));  // lstat of loop/x fails with ELOOP
    // The link points to itself, so the lookup fails for a reason other than absence. Reporting
    // Absent here would let a caller deploy to a place nobody could look at.
    auto r = probe_deploy_target(at("loop/x"), at("lib/skill"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "无法读取目标 " + at("loop/x").string() + ": Too many levels of symbolic links (os error 40)");
}

TEST(ReplacementGuard, AllowsExactlyTheTable) {
    const ReplaceAuthority authorities[] = {
        ReplaceAuthority::no_record(), ReplaceAuthority::record(DeploymentMode::Copy),
        ReplaceAuthority::record(DeploymentMode::Symlink), ReplaceAuthority::adoption(), ReplaceAuthority::confirmed()};
    struct Row {
        TargetOccupancy occupancy;
        const char* allowed;  // one letter per authority, in the order above
        const char* refusal;
    } rows[] = {
        {TargetOccupancy::Absent, "yyyyy", ""},
        {TargetOccupancy::LinkToSource, "yyyyy", ""},
        {TargetOccupancy::ForeignLink, "nnyyy", "目标是外部链接，部署记录未授权替换"},
        {TargetOccupancy::RealDir, "nynyy", "目标是真实目录，无法证明属于本应用，拒绝覆盖"},
        {TargetOccupancy::RealFile, "nnnny", "目标是真实文件，本应用从不部署裸文件，拒绝操作"},
    };
    for (const auto& row : rows) {
        for (int i = 0; i < 5; ++i) {
            auto r = guard_target_replacement(row.occupancy, authorities[i]);
            // The index picks the authority: for RealDir, nynyy permits a Copy record, an adoption
            // and a confirmation, and refuses a missing record and a Symlink record.
            const bool allowed = row.allowed[i] == 'y';
            EXPECT_EQ(r.has_value(), allowed) << orvane_lib::sync::occupancy_name(row.occupancy) << " authority " << i;
            // The error is read only after a real refusal, since a result that holds a value has
            // no error to read.
            if (!allowed && !r) {
                EXPECT_EQ(r.error(), row.refusal);
            }
        }
    }
}

// The library files are read back after the removals, because a removal that followed links would
// empty the source. The inner link inside the real folder checks the same for the recursive
// delete.
TEST_F(TargetProbeTest, RemovalTakesLinksAsLinksAndRefusesFiles) {
    write(at("lib/skill/scripts/run.sh"), "echo");
    link(at("lib/skill"), at("agent/link"));
    ASSERT_TRUE(remove_deploy_target(at("agent/link"), TargetOccupancy::LinkToSource));
    EXPECT_FALSE(exists_no_follow(at("agent/link")));
    EXPECT_EQ(read(at("lib/skill/scripts/run.sh")), "echo");

    link(at("lib/missing"), at("agent/dangling"));
    ASSERT_TRUE(remove_deploy_target(at("agent/dangling"), TargetOccupancy::ForeignLink));
    EXPECT_FALSE(exists_no_follow(at("agent/dangling")));

    write(at("agent/real/SKILL.md"), "copy");
    link(at("lib/skill"), at("agent/real/inner-link"));
    ASSERT_TRUE(remove_deploy_target(at("agent/real"), TargetOccupancy::RealDir));
    EXPECT_FALSE(exists_no_follow(at("agent/real")));
    EXPECT_EQ(read(at("lib/skill/SKILL.md")), "# skill");

    write(at("agent/file"), "x");
    // Removal refuses a real file on its own account, even though the guard lets a confirmed
    // caller pass for this occupancy.
    auto refused = remove_deploy_target(at("agent/file"), TargetOccupancy::RealFile);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "拒绝移除真实文件 " + at("agent/file").string());
    EXPECT_EQ(read(at("agent/file")), "x");

    // Nothing to remove counts as success, so callers need no special case for an empty place.
    EXPECT_TRUE(remove_deploy_target(at("agent/none"), TargetOccupancy::Absent));
}

// The stale occupancy says link, so removal uses an operation that fails on a folder with EISDIR,
// number 21 on Linux, instead of deleting recursively. The file inside survives.
TEST_F(TargetProbeTest, ALinkReplacedByAFolderSinceTheProbeIsNotDeleted) {
    write(at("agent/was-link/precious.txt"), "keep");
    auto r = remove_deploy_target(at("agent/was-link"), TargetOccupancy::ForeignLink);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "无法移除链接 " + at("agent/was-link").string() + ": Is a directory (os error 21)");
    EXPECT_EQ(read(at("agent/was-link/precious.txt")), "keep");
}

TEST_F(TargetProbeTest, RemovalFailuresNameTheKindOfEntry) {
    link(at("lib/skill"), at("agent/link"));
    stdfs::create_directories(at("agent/real"));
    // The script answers every step it is asked about with the same busy error, so the two
    // messages differ only in the kind of entry they name and in its path.
    ScriptedSteps steps([](std::string_view, const stdfs::path&, const stdfs::path&) {
        return std::optional(err(std::errc::device_or_resource_busy));
    });
    auto link_failed = remove_deploy_target(at("agent/link"), TargetOccupancy::LinkToSource, steps);
    ASSERT_FALSE(link_failed);
    EXPECT_EQ(link_failed.error(),
              "无法移除目录链接 " + at("agent/link").string() + ": Device or resource busy (os error 16)");
    auto dir_failed = remove_deploy_target(at("agent/real"), TargetOccupancy::RealDir, steps);
    ASSERT_FALSE(dir_failed);
    EXPECT_EQ(dir_failed.error(),
              "无法移除目录 " + at("agent/real").string() + ": Device or resource busy (os error 16)");
}

}  // namespace
}  // namespace folders_test
