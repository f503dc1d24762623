// The folder inspection, upload preparation and file reading commands through the real
// dispatcher, with their exact answers and error texts.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/db/connection.hpp"
#include "backend/db/local_management/versions_repo.hpp"
#include "tests/support/command_host.hpp"
#include "tests/sync/tree.hpp"

namespace {

using namespace manifesttest;
using Json = nlohmann::json;
namespace db = orvane_lib::db;

// The tests build small folder trees, send their paths to the inspection, upload and reading
// commands, and compare exact answers or error texts. Inspection yields a manifest whose content
// hash identifies a folder's state; preparing an upload records a version under that hash and the
// folder's path, and reading returns single files by the relative names the manifest lists.
class SyncCommands : public testsupport::CommandHostOn<Tree> {};

TEST_F(SyncCommands, InspectAnswersTheManifest) {
    const auto demo = dir("demo");
    write_file(demo / "SKILL.md", kDemoSkillMd);
    // Compared as text, so the order of the fields counts as well. declaredIcon is absent here,
    // because this skill declares no icon.
    EXPECT_EQ(answer_of("inspect_skill_manifest", {{"path", demo.string()}}),
              R"({"rootPath":")" + demo.string() + R"(","contentHash":")" + std::string(kDemoContentHash) +
                  R"(","totalSize":41,"files":[{"path":"SKILL.md","blobHash":")" + std::string(kDemoBlobHash) +
                  R"(","size":41,"mime":"text/markdown","executable":false}]})");

    const auto empty = dir("empty");
    // A folder without files is valid: it has a content hash of its own, a total size of 0 and an
    // empty list.
    EXPECT_EQ(answer_of("inspect_skill_manifest", {{"path", empty.string()}}),
              R"({"rootPath":")" + empty.string() + R"(","contentHash":")" + std::string(kEmptyDigest) +
                  R"(","totalSize":0,"files":[]})");

    write_file(demo / "SKILL.md", "---\nicon: https://i.example/a.png\n---\n");
    const auto with_icon = Json::parse(answer_of("inspect_skill_manifest", {{"path", demo.string()}}));
    EXPECT_EQ(with_icon["declaredIcon"], "https://i.example/a.png");
    EXPECT_EQ(with_icon["files"][0]["mime"], "text/markdown");
}

TEST_F(SyncCommands, InspectErrorTexts) {
    const auto base = dir("base");
    write_file(base / "file.md", "x");
    // The target is not created, so the link dangles. It must be reported as link-broken, although
    // following it finds as little as the missing path does.
    symlink_to(base / "gone", base / "dangling");
    const std::string b = base.string();
    EXPECT_EQ(error_of("inspect_skill_manifest", {{"path", b + "/missing"}}), "dir-missing: " + b + "/missing");
    EXPECT_EQ(error_of("inspect_skill_manifest", {{"path", b + "/file.md"}}), "not-a-dir: " + b + "/file.md");
    EXPECT_EQ(error_of("inspect_skill_manifest", {{"path", b + "/dangling"}}), "link-broken: " + b + "/dangling");
}

TEST_F(SyncCommands, PrepareUploadRecordsOneVersionPerContent) {
    const auto skill = dir("skill");
    write_file(skill / "SKILL.md", kDemoSkillMd);
    EXPECT_EQ(answer_of("prepare_skill_upload", {{"paths", Json::array()}}), "[]");

    // The trailing slash is a second spelling of the same folder. Both entries are answered, in
    // step with the request, but they share one skillPath and one version id.
    const auto twice = Json::parse(
        answer_of("prepare_skill_upload", {{"paths", {skill.string(), skill.string() + "/"}}}));
    ASSERT_EQ(twice.size(), 2u);
    for (const auto& detail : twice) {
        EXPECT_EQ(detail["manifest"]["contentHash"], kDemoContentHash);
        EXPECT_EQ(detail["localVersion"]["versionNo"], "1.0.0");
        EXPECT_EQ(detail["localVersion"]["skillPath"], skill.string());
        EXPECT_EQ(detail["localVersion"]["manifest"], detail["manifest"]);
    }
    EXPECT_EQ(twice[0]["localVersion"]["id"], twice[1]["localVersion"]["id"]);

    // Another file changes the content hash, so a new version is recorded, going from 1.0.0 to
    // 2.0.0.
    write_file(skill / "extra.md", "more");
    const auto changed = Json::parse(answer_of("prepare_skill_upload", {{"paths", {skill.string()}}}));
    EXPECT_EQ(changed[0]["localVersion"]["versionNo"], "2.0.0");
    EXPECT_NE(changed[0]["localVersion"]["id"], twice[0]["localVersion"]["id"]);
}

TEST_F(SyncCommands, PrepareUploadStopsAtTheFirstFailureKeepingEarlierVersions) {
    const auto first = dir("first");
    const auto third = dir("third");
    write_file(first / "SKILL.md", "first");
    write_file(third / "SKILL.md", "third");
    const std::string missing = (home.root() / "trees" / "missing").string();
    // The answer is the error alone. What became of the first and third folders has to be looked
    // up in the database.
    EXPECT_EQ(error_of("prepare_skill_upload", {{"paths", {first.string(), missing, third.string()}}}),
              "dir-missing: " + missing);

    auto connection = db::Connection::open(home.app_data() / "orvane.db");
    ASSERT_TRUE(connection);
    // Finds a version by folder and current content hash, so the folder must be unchanged since
    // the upload was prepared. The result has two layers: the outer fails if the query does, and
    // the inner is empty if no version exists.
    const auto recorded = [&](const fs::path& folder) {
        auto manifest = Json::parse(answer_of("inspect_skill_manifest", {{"path", folder.string()}}));
        auto version = db::find_local_skill_version(*connection, folder.string(),
                                                    manifest["contentHash"].get<std::string>());
        EXPECT_TRUE(version);
        return version && version->has_value();
    };
    EXPECT_TRUE(recorded(first));
    // The third folder is valid, so its missing version shows that work stopped at the second.
    EXPECT_FALSE(recorded(third));
}

TEST_F(SyncCommands, ReadSkillFile) {
    const auto skill = dir("skill");
    const auto outside = dir("outside");
    write_file(skill / "docs" / "a.md", "hi");
    write_file(outside / "secret", "s");
    symlink_to(outside / "secret", skill / "leak");
    symlink_to(skill, home.root() / "trees" / "skill-link");
    const std::string s = skill.string();
    // The content is answered as an array of byte values: h is 104 and i is 105.
    EXPECT_EQ(answer_of("read_skill_file", {{"rootPath", s}, {"relativePath", "docs/a.md"}}), "[104,105]");
    // A root given through a link is resolved before the containment check.
    EXPECT_EQ(answer_of("read_skill_file",
                        {{"rootPath", (home.root() / "trees" / "skill-link").string()}, {"relativePath", "docs/a.md"}}),
              "[104,105]");
    // A path that climbs with ".." is refused for its form, with a text different from the one for
    // links that lead outside.
    EXPECT_EQ(error_of("read_skill_file", {{"rootPath", s}, {"relativePath", "../outside/secret"}}),
              "技能文件路径不安全");
    EXPECT_EQ(error_of("read_skill_file", {{"rootPath", s}, {"relativePath", "leak"}}),
              "技能文件位于技能目录之外或不是普通文件");
    // A relative link is resolved from the folder that holds it, so this one reaches the same
    // outside file as the absolute link above.
    symlink_to("../outside/secret", skill / "climbs-out");
    EXPECT_EQ(error_of("read_skill_file", {{"rootPath", s}, {"relativePath", "climbs-out"}}),
              "技能文件位于技能目录之外或不是普通文件");
    // Links as such are allowed: this one ends inside the skill and is read like a plain file.
    symlink_to("docs/a.md", skill / "shared.md");
    EXPECT_EQ(answer_of("read_skill_file", {{"rootPath", s}, {"relativePath", "shared.md"}}), "[104,105]");
    EXPECT_EQ(error_of("read_skill_file", {{"rootPath", s}, {"relativePath", "docs"}}),
              "技能文件位于技能目录之外或不是普通文件");
    // The error names the relative path as given, followed by the system's reason.
    EXPECT_EQ(error_of("read_skill_file", {{"rootPath", s}, {"relativePath", "docs/b.md"}}),
              "无法读取技能文件 docs/b.md: No such file or directory (os error 2)");
    // The root is checked first, so its error is the one reported even though "x" does not exist
    // either.
    EXPECT_EQ(error_of("read_skill_file", {{"rootPath", s + "/docs/a.md"}, {"relativePath", "x"}}),
              "not-a-dir: " + s + "/docs/a.md");
    EXPECT_EQ(error_of("read_skill_file", {{"rootPath", s + "/nope"}, {"relativePath", "x"}}),
              "dir-missing: " + s + "/nope");
}

// An upload reads every file the manifest lists; a file that is a link staying inside the skill
// is listed under its own name and must be readable under it.
TEST_F(SyncCommands, EveryFileOfASkillWithInnerLinksCanBeReadForUpload) {
    const auto skill = dir("linked");
    write_file(skill / "SKILL.md", kDemoSkillMd);
    write_file(skill / "shared" / "rules.md", "rules");
    symlink_to("shared/rules.md", skill / "rules.md");
    // Climbs one level from nested and still ends inside the skill, so ".." in a link's target is
    // no reason for refusal.
    symlink_to("../shared/rules.md", skill / "nested" / "again.md");
    const auto manifest = Json::parse(answer_of("inspect_skill_manifest", {{"path", skill.string()}}));
    std::vector<std::string> read;
    for (const auto& file : manifest["files"]) {
        const std::string path = file["path"];
        const auto bytes = Json::parse(
            answer_of("read_skill_file", {{"rootPath", skill.string()}, {"relativePath", path}}));
        // The listed size must be that of the content behind a link, 5 bytes for "rules", and not
        // the length of the link's own text.
        EXPECT_EQ(bytes.size(), file["size"].get<std::size_t>()) << path;
        read.push_back(path);
    }
    std::sort(read.begin(), read.end());
    // Sorting makes the comparison independent of the manifest's order. The three names for the
    // same content all stay in the list.
    EXPECT_EQ(read, (std::vector<std::string>{"SKILL.md", "nested/again.md", "rules.md", "shared/rules.md"}));
}

// A path holding U+0000 would be cut there by every system call (a folder's parent listed, a
// file's prefix read): each command refuses it at the step that meets it, naming the cause.
TEST_F(SyncCommands, PathsHoldingANulByteAreRefusedWithTheCause) {
    using namespace std::string_literals;
    const std::string cause = ": file name contained an unexpected NUL byte";
    const auto skill = dir("skill");
    write_file(skill / "SKILL.md", kDemoSkillMd);
    // The s suffix keeps the length of the literal, so the NUL and the x after it survive; a plain
    // literal would end at the NUL. Cut there, the path would name the existing skill folder and
    // the commands would wrongly succeed.
    const std::string cut = skill.string() + "\0x"s;
    EXPECT_EQ(error_of("inspect_skill_manifest", {{"path", cut}}), "dir-unreadable: " + cut + cause);
    EXPECT_EQ(error_of("prepare_skill_upload", {{"paths", {cut}}}), "dir-unreadable: " + cut + cause);
    EXPECT_EQ(error_of("read_skill_file", {{"rootPath", cut}, {"relativePath", "SKILL.md"}}),
              "dir-unreadable: " + cut + cause);
    // The root is valid here, so the refusal comes when the file is read and carries that step's
    // text, with the NUL still in the name.
    EXPECT_EQ(error_of("read_skill_file", {{"rootPath", skill.string()}, {"relativePath", "SKILL.md\0x"s}}),
              "无法读取技能文件 SKILL.md\0x"s + cause);
}

}  // namespace
