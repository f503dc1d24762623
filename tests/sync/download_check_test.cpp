// Proving a downloaded skill version against its manifest, and reading one file out of a skill
// folder without ever leaving it.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/platform/sha256.hpp"
#include "backend/sync/download_check.hpp"
#include "backend/sync/manifest.hpp"
#include "tests/sync/tree.hpp"

namespace {

using namespace manifesttest;
using namespace std::string_literals;
using orvane_lib::records::DownloadedSkillFile;
using orvane_lib::records::ManifestFile;
using orvane_lib::records::SkillManifest;
namespace sync = orvane_lib::sync;

// Checks how a downloaded skill is compared with its manifest and how one file is read out of a
// skill folder. The manifest tests build a list of downloads, derive a matching manifest from it,
// then spoil one detail and compare the exact error text. Since several checks could object to the
// same input, the expected text also fixes the order in which they run. The reading tests build
// real folders with links, a pipe and sparse files, and compare either the bytes or the error.
DownloadedSkillFile download(std::string path, std::string_view bytes) {
    return {std::move(path), std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

// A manifest that matches `files` exactly.
SkillManifest manifest_of(const std::vector<DownloadedSkillFile>& files) {
    SkillManifest m;
    for (const auto& f : files) {
        const std::string_view bytes(reinterpret_cast<const char*>(f.content.data()), f.content.size());
        m.files.push_back({f.path, orvane_lib::platform::sha256_hex(bytes), f.content.size(), std::nullopt, false});
        m.total_size += f.content.size();
    }
    // The hash is taken over the finished list, so a test that edits a file entry afterwards
    // leaves it stale on purpose.
    m.content_hash = sync::compute_manifest_content_hash(m.files);
    return m;
}

// Folds the result into one text, so that success and each refusal can be compared the same way.
std::string check(const SkillManifest& m, const std::vector<DownloadedSkillFile>& files) {
    auto result = sync::validate_downloaded_skill(m, files);
    return result ? "ok" : result.error();
}

TEST(DownloadCheck, AMatchingDownloadPasses) {
    // Covers a nested path, a hidden folder with an empty file, and names and content outside
    // ASCII.
    const std::vector<DownloadedSkillFile> files{download("SKILL.md", kDemoSkillMd), download("a/b/c.md", "c"),
                                                 download(".hidden/x", ""), download("说明/文档.md", "中文")};
    EXPECT_EQ(check(manifest_of(files), files), "ok");
}

TEST(DownloadCheck, EachCheckAndItsText) {
    const std::vector<DownloadedSkillFile> files{download("SKILL.md", kDemoSkillMd), download("b.md", "bb")};
    const SkillManifest good = manifest_of(files);
    struct Case {
        const char* name;
        SkillManifest manifest;
        std::vector<DownloadedSkillFile> files;
        std::string text;
    };
    std::vector<Case> cases;
    {
        auto dup = files;
        dup.push_back(files[0]);
        // Three downloads stand against two manifest entries and one path repeats. Both the count
        // and the duplicate check could object; the count comes first.
        cases.push_back({"count differs even with duplicates", good, dup, "下载文件数量与 Manifest 不一致"});
    }
    {
        auto m = good;
        // The limit itself is allowed. One byte above it gives the limit text, while exactly the
        // limit passes on to the sum check, which fails because the files are far smaller.
        m.total_size = sync::kMaxDownloadTotalSize + 1;
        cases.push_back({"total over the limit", m, files, "下载技能超过文件数量或总容量限制"});
        m.total_size = sync::kMaxDownloadTotalSize;
        cases.push_back({"total at the limit reaches the sum check", m, files, "Manifest 总大小校验失败"});
    }
    {
        auto dup = files;
        // Renaming instead of adding keeps the count at two, so the input gets past the count
        // check and reaches the one for duplicates.
        dup[1].path = "SKILL.md";
        cases.push_back({"duplicate download", good, dup, "Manifest 或下载内容包含重复路径"});
        auto m = good;
        m.files[1].path = "SKILL.md";
        cases.push_back({"duplicate manifest path", m, files, "Manifest 或下载内容包含重复路径"});
    }
    {
        auto m = good;
        // The total is left alone and no longer matches the sizes either, yet the file's own error
        // is expected: the per-file checks come before the sum check.
        m.files[0].size = sync::kMaxDownloadFileSize + 1;
        cases.push_back({"one file over the limit", m, files, "下载文件超过容量限制: SKILL.md"});
        m.files[0].size = sync::kMaxDownloadFileSize;
        cases.push_back({"one file at the limit reaches the length check", m, files, "文件大小校验失败: SKILL.md"});
    }
    {
        auto m = good;
        m.files[1].path = "B.md";
        cases.push_back({"paths are compared exactly", m, files, "下载内容缺少文件: B.md"});
    }
    {
        auto m = good;
        // The digest has the same value but its letters are now capitals, so this shows that
        // digests are compared as text.
        for (auto& c : m.files[1].blob_hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        cases.push_back({"digest in capitals", m, files, "文件校验和失败: b.md"});
        auto changed = files;
        // "bc" is as long as "bb", so the length check passes and the digest alone reveals the
        // change.
        changed[1].content = {'b', 'c'};
        cases.push_back({"content changed", good, changed, "文件校验和失败: b.md"});
    }
    {
        auto m = good;
        // The files still match their own entries, which leaves the sum as the first thing to
        // disagree.
        m.total_size -= 1;
        cases.push_back({"sizes add up to more than the total", m, files, "Manifest 总大小校验失败"});
    }
    {
        auto m = good;
        // Files are looked up by path, so their order does not matter until the content hash,
        // which covers the list in sequence.
        std::swap(m.files[0], m.files[1]);
        cases.push_back({"reordered list keeps the old content hash", m, files, "Manifest 内容哈希校验失败"});
    }
    for (const auto& c : cases) EXPECT_EQ(check(c.manifest, c.files), c.text) << c.name;
}

TEST(DownloadCheck, FileCountLimit) {
    std::vector<DownloadedSkillFile> files;
    // Empty files keep the total at zero, so the count alone decides: 2000 pass and the next one
    // is refused.
    for (int i = 0; i < 2000; ++i) files.push_back(download("f" + std::to_string(i), ""));
    EXPECT_EQ(check(manifest_of(files), files), "ok");
    files.push_back(download("one-more", ""));
    EXPECT_EQ(check(manifest_of(files), files), "下载技能超过文件数量或总容量限制");
}

TEST(DownloadCheck, UnsafePathsAreRefusedBeforeAnyContentIsLookedAt) {
    std::vector<std::string> paths{"a//b.md", "a/",     "./a.md", "a/../b.md", "/a.md", "\\a.md",
                                   "a\\b.md", "C:x.md", "   ",    "",          "..",    "a/."};
    // The system would cut these at the NUL and write "a" and "SKILL.md".
    paths.emplace_back("a\0b.md", 6);
    // The explicit length keeps the NUL: eight letters and one NUL make nine bytes, where a plain
    // C string would end at eight.
    paths.emplace_back("SKILL.md\0", 9);
    for (const auto& path : paths) {
        const std::vector<DownloadedSkillFile> files{download(path, "x")};
        auto m = manifest_of(files);
        // The digest is made invalid as well. If content were checked before paths, the digest
        // error would appear instead of the path error.
        m.files[0].blob_hash = "not even a digest";
        EXPECT_EQ(check(m, files), std::string("Manifest 包含不安全路径: ") + path) << path;
    }
}

class ReadSkillFile : public Tree {
protected:
    // The "bytes:" prefix keeps file content from being mistaken for an error text.
    std::string read(const fs::path& folder, std::string_view relative) {
        auto bytes = sync::read_skill_file_content(folder, relative);
        return bytes ? "bytes:" + std::string(bytes->begin(), bytes->end()) : bytes.error();
    }
};

TEST_F(ReadSkillFile, ReadsInsideAndRefusesEverythingElse) {
    const auto root = dir("skill");
    const auto outside = dir("outside");
    write_file(root / "SKILL.md", kDemoSkillMd);
    write_file(root / "docs" / "a.md", "doc");
    write_file(outside / "secret.txt", "secret");
    symlink_to(outside / "secret.txt", root / "leak.txt");
    symlink_to(outside, root / "leak-dir");
    // Links are judged while the file is opened, never checked first and opened after: one that
    // stays inside is followed, an absolute one is refused even when it names a place inside.
    symlink_to("docs/a.md", root / "inner-link.md");
    symlink_to("docs", root / "docs-link");
    symlink_to(root / "docs" / "a.md", root / "absolute-inner.md");
    // Opening a pipe for reading normally waits for a writer, and there is none here, so a reader
    // that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    const std::string outside_text = "技能文件位于技能目录之外或不是普通文件";
    const std::string unsafe = "技能文件路径不安全";
    struct Case {
        std::string relative;
        std::string result;
    };
    // A ".." is refused from the text of the path, even where "../skill/SKILL.md" would lead back
    // inside. The empty path and "docs" name folders, so they fail as not being regular files.
    // "docs/a.md/x" goes through a file as if it were a folder and gets the system's own error.
    const std::vector<Case> cases{
        {"SKILL.md", "bytes:" + std::string(kDemoSkillMd)},
        {"./docs//a.md", "bytes:doc"},
        {"inner-link.md", "bytes:doc"},
        {"docs-link/a.md", "bytes:doc"},
        {"absolute-inner.md", outside_text},
        {"pipe", outside_text},
        {"docs/a.md/x", "无法读取技能文件 docs/a.md/x: Not a directory (os error 20)"},
        {"docs/a.md\0x"s, "无法读取技能文件 docs/a.md\0x: file name contained an unexpected NUL byte"s},
        {"../skill/SKILL.md", unsafe},
        {"docs/../../x", unsafe},
        {"docs/..", unsafe},
        {"/etc/hostname", unsafe},
        {"", outside_text},
        {"docs", outside_text},
        {"leak.txt", outside_text},
        {"leak-dir/secret.txt", outside_text},
        {"missing.md", "无法读取技能文件 missing.md: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(root, c.relative), c.result) << c.relative;
}

TEST_F(ReadSkillFile, FilesLargerThanFiftyMebibytesAreRefused) {
    const auto root = dir("big");
    write_file(root / "small", "");
    // Sparse files: their length is what counts, not the blocks they occupy.
    ASSERT_EQ(::truncate((root / "small").c_str(), static_cast<off_t>(sync::kMaxReadSkillFileSize)), 0);
    // One byte longer than the file above, so the two together pin the limit as inclusive.
    write_file(root / "large", "");
    ASSERT_EQ(::truncate((root / "large").c_str(), static_cast<off_t>(sync::kMaxReadSkillFileSize + 1)), 0);
    auto at_limit = sync::read_skill_file_content(root, "small");
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->size(), sync::kMaxReadSkillFileSize);
    EXPECT_EQ(read(root, "large"), "技能文件过大，无法读取");
}

}  // namespace
