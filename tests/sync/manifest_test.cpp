// Building the manifest of a skill folder: digests, order, media types, the walk's rules for
// ignored names and links, the declared icon and the error texts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/platform/sha256.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/manifest_cache.hpp"
#include "tests/support/compute_pool.hpp"
#include "tests/sync/tree.hpp"

namespace {

using namespace manifesttest;
using orvane_lib::records::SkillManifest;
namespace sync = orvane_lib::sync;

// Each test gets its own fixture and so its own empty cache. Tests that build one folder twice go
// through that cache, and their changes must then show in a file's size, time or path.
class ManifestBuild : public Tree {
protected:
    SkillManifest build(const fs::path& path) {
        auto manifest = sync::build_skill_manifest(path, cache, testsupport::compute_pool());
        EXPECT_TRUE(manifest) << manifest.error();
        return manifest.value_or(SkillManifest{});
    }
    // An unexpected success gives an empty string, because error() may not be read from a result
    // that holds a value. The comparison in the test then fails as well.
    std::string error_of(const fs::path& path) {
        auto manifest = sync::build_skill_manifest(path, cache, testsupport::compute_pool());
        EXPECT_FALSE(manifest);
        return manifest ? std::string() : manifest.error();
    }
    // Keeps the order of the manifest, so comparing the result with a list checks the sorting
    // along with the names.
    static std::vector<std::string> paths(const SkillManifest& m) {
        std::vector<std::string> out;
        for (const auto& f : m.files) out.push_back(f.path);
        return out;
    }

    sync::ManifestCache cache;
};

TEST_F(ManifestBuild, SingleSkillMdHasTheKnownDigests) {
    const auto root = dir("demo");
    write_file(root / "SKILL.md", kDemoSkillMd);
    const auto m = build(root);
    EXPECT_EQ(m.root_path, root.string());
    // The expected digests are constants and not computed here, so a change to the hash format
    // shows up even if the build and compute_manifest_content_hash change together.
    EXPECT_EQ(m.content_hash, kDemoContentHash);
    EXPECT_EQ(m.total_size, 41u);
    ASSERT_EQ(m.files.size(), 1u);
    EXPECT_EQ(m.files[0].path, "SKILL.md");
    EXPECT_EQ(m.files[0].blob_hash, kDemoBlobHash);
    EXPECT_EQ(m.files[0].size, 41u);
    EXPECT_EQ(m.files[0].mime, "text/markdown");
    EXPECT_FALSE(m.files[0].executable);
    EXPECT_FALSE(m.declared_icon);
}

TEST_F(ManifestBuild, EmptyAndAllIgnoredFoldersHashNoBytes) {
    const auto empty = dir("empty");
    const auto ignored = dir("ignored");
    write_file(ignored / ".git" / "HEAD", "ref");
    write_file(ignored / "Thumbs.db", "x");
    write_file(ignored / "node_modules" / "a.js", "1");
    // A folder with nothing to list is a valid manifest and no error. Its content hash is the
    // digest of empty input, the same whether the folder is bare or everything in it was ignored.
    for (const auto& root : {empty, ignored}) {
        const auto m = build(root);
        EXPECT_TRUE(m.files.empty()) << root;
        EXPECT_EQ(m.total_size, 0u);
        EXPECT_EQ(m.content_hash, kEmptyDigest);
        EXPECT_FALSE(m.declared_icon);
    }
}

TEST_F(ManifestBuild, ContentHashDependsOnContentNotOnPlace) {
    const auto a = dir("a");
    const auto b = dir("b");
    for (const auto& root : {a, b}) {
        write_file(root / "SKILL.md", kDemoSkillMd);
        write_file(root / "docs" / "x.txt", "x");
    }
    const auto ma = build(a);
    const auto mb = build(b);
    EXPECT_EQ(ma.content_hash, mb.content_hash);
    EXPECT_NE(ma.root_path, mb.root_path);
    // The file keeps its size of 1 byte and folder b is already in the cache, so the next build
    // can notice this change only by the file's time.
    write_file(b / "docs" / "x.txt", "y");
    EXPECT_NE(build(b).content_hash, ma.content_hash);
}

TEST_F(ManifestBuild, FilesAreSortedByPathBytes) {
    const auto root = dir("order");
    for (const char* name : {"a/b.md", "a.md.txt", "a.md", "B.md", "_x", "Z/z"}) write_file(root / name, name);
    // Whole paths are compared as bytes, not folder by folder: "B" (0x42) and "Z" (0x5A) come
    // before "_" (0x5F) and "a" (0x61). "a.md.txt" comes before "a/b.md" because "." (0x2E) is one
    // below "/" (0x2F).
    EXPECT_EQ(paths(build(root)), (std::vector<std::string>{"B.md", "Z/z", "_x", "a.md", "a.md.txt", "a/b.md"}));
}

TEST_F(ManifestBuild, RootReachedThroughALinkOrWithATrailingSeparator) {
    const auto real = dir("real");
    write_file(real / "SKILL.md", kDemoSkillMd);
    const auto link = home.root() / "trees" / "via-link";
    symlink_to(real, link);
    // Each spelling must end up at the same resolved path without a trailing separator. The
    // manifest's root_path is therefore the real folder and not the path that was asked for.
    for (const auto& path : {link, fs::path(link.string() + "/"), fs::path(real.string() + "/")}) {
        const auto m = build(path);
        EXPECT_EQ(m.root_path, real.string()) << path;
        EXPECT_EQ(m.content_hash, kDemoContentHash) << path;
    }
}

TEST_F(ManifestBuild, ErrorTextsOfUnusableRoots) {
    const auto base = dir("errors");
    write_file(base / "file.md", "x");
    symlink_to(base / "gone", base / "dangling");
    symlink_to(base / "file.md", base / "to-file");
    // The two links point at each other, so resolving either one ends in ELOOP, which is error 40
    // on Linux. That is reported as an unreadable folder and not as a broken link.
    symlink_to(base / "loop-b", base / "loop-a");
    symlink_to(base / "loop-a", base / "loop-b");
    const std::string b = base.string();
    EXPECT_EQ(error_of(base / "missing"), "dir-missing: " + b + "/missing");
    EXPECT_EQ(error_of(base / "file.md"), "not-a-dir: " + b + "/file.md");
    EXPECT_EQ(error_of(base / "dangling"), "link-broken: " + b + "/dangling");
    // The target exists but is a file. A link that does not lead to a folder counts as broken,
    // while the plain file above is "not-a-dir". The text names the path that was given, not the
    // link's target.
    EXPECT_EQ(error_of(base / "to-file"), "link-broken: " + b + "/to-file");
    EXPECT_EQ(error_of(base / "loop-a"),
              "dir-unreadable: " + b + "/loop-a: Too many levels of symbolic links (os error 40)");
    // Below a file is nowhere, as for every other folder operation.
    EXPECT_EQ(error_of(base / "file.md" / "below"), "dir-missing: " + b + "/file.md/below");
}

TEST_F(ManifestBuild, IgnoredFoldersAndFilesAreLeftOut) {
    const auto root = dir("ignore");
    write_file(root / "SKILL.md", kDemoSkillMd);
    // The names are spread over the top level and a subfolder and written in mixed case, because
    // the tables apply at every depth and ignore ASCII case.
    for (const char* name : {".git/config", "Node_Modules/x.js", "dist/a.js", "__pycache__/a.pyc", ".claude/s.md",
                             ".vscode/settings.json", "sub/.Codex/a", "sub/BUILD/out", "__MACOSX/a", "sub/__macosx",
                             "Thumbs.db", "._notes.md", "sub/.DS_Store", "desktop.ini"})
        write_file(root / name, "x");
    write_file(root / "sub" / "kept.md", "k");
    write_file(root / ".env", "e");
    // Ignored folder names match as a whole, so "venvish" stays although it begins like a virtual
    // environment folder. In the same way .env is an ordinary file here despite its leading dot.
    write_file(root / "venvish" / "a", "a");
    EXPECT_EQ(paths(build(root)), (std::vector<std::string>{".env", "SKILL.md", "sub/kept.md", "venvish/a"}));
}

TEST_F(ManifestBuild, MediaTypesFollowTheTargetsExtension) {
    const auto root = dir("mime");
    for (const char* name : {"README.MD", ".env", "archive.tar.gz", "Makefile", "notes.md", "config.yml", "c.yaml",
                             "d.json", "e.sh", "f.py", "g.tsx", "trailing."})
        write_file(root / name, "x");
    write_file(root / "b.md", "markdown body");
    // The relative target is resolved from the folder that holds the link. The media type then
    // follows b.md, so a.txt is text/markdown and not text/plain.
    symlink_to("b.md", root / "a.txt");
    std::map<std::string, std::optional<std::string>> got;
    const auto m = build(root);
    for (const auto& f : m.files) got[f.path] = f.mime;
    // Extensions are matched in lower case only, so README.MD has no type while notes.md has one.
    // Only the last part counts: archive.tar.gz is looked up as "gz". A leading or trailing dot
    // gives no extension. Comparing whole maps also catches a file too many or too few.
    const std::map<std::string, std::optional<std::string>> expected{
        {"README.MD", std::nullopt},    {".env", std::nullopt},         {"archive.tar.gz", std::nullopt},
        {"Makefile", std::nullopt},     {"notes.md", "text/markdown"},  {"config.yml", "application/yaml"},
        {"c.yaml", "application/yaml"}, {"d.json", "application/json"}, {"e.sh", "text/plain"},
        {"f.py", "text/plain"},         {"g.tsx", "text/plain"},        {"trailing.", std::nullopt},
        {"b.md", "text/markdown"},      {"a.txt", "text/markdown"}};
    EXPECT_EQ(got, expected);
    // The link is listed under its own name with the target's bytes.
    const auto& link = *std::find_if(m.files.begin(), m.files.end(), [](const auto& f) { return f.path == "a.txt"; });
    EXPECT_EQ(link.size, 13u);
    EXPECT_EQ(link.blob_hash, orvane_lib::platform::sha256_hex("markdown body"));
}

TEST_F(ManifestBuild, LinksInsideTheFolder) {
    const auto root = dir("links");
    const auto outside = dir("outside");
    write_file(outside / "secret.txt", "s");
    write_file(root / "real" / "a.md", "a");
    write_file(root / "deps" / "node_modules" / "pkg.js", "p");
    write_file(root / "lib" / "build", "a file whose name is an ignored folder name");
    symlink_to(root / "real", root / "alias");  // a subfolder again: listed once, under its real path
    symlink_to(root, root / "real" / "self");   // the folder itself: ends the recursion
    symlink_to("..", root / "real" / "up");     // a cycle through a relative link
    symlink_to(outside, root / "out");          // leaves the folder
    symlink_to(outside / "secret.txt", root / "s.txt");
    symlink_to(root / "deps" / "node_modules", root / "modules");  // the target's name is ignored
    symlink_to(root / "lib" / "build", root / "built");            // so is a file's, by the same rule
    symlink_to(root / "real" / "a.md", root / "linked.md");
    // A link to a file inside the folder is a listing of its own, so linked.md stands beside
    // real/a.md, while a linked folder adds nothing new. lib/build stays because the ignored
    // folder names do not apply to a plain file met directly, only to the target of a link.
    EXPECT_EQ(paths(build(root)), (std::vector<std::string>{"lib/build", "linked.md", "real/a.md"}));
}

TEST_F(ManifestBuild, AFolderReachedThroughALinkIsListedOnceUnderItsRealPath) {
    const auto root = dir("linked-sub");
    write_file(root / "deep" / "inner" / "x.md", "x");
    // The two names sort before and after "deep", so a walk in name order would meet one link
    // ahead of the real folder and one behind it. Either way the file must appear under its real
    // path and only once.
    symlink_to(root / "deep" / "inner", root / "a-shortcut");
    symlink_to(root / "deep" / "inner", root / "z-shortcut");
    EXPECT_EQ(paths(build(root)), (std::vector<std::string>{"deep/inner/x.md"}));
}

TEST_F(ManifestBuild, ADanglingLinkInsideFailsTheBuild) {
    const auto root = dir("dangling-inside");
    write_file(root / "SKILL.md", kDemoSkillMd);
    // The broken link sits in a subfolder to show that one such link at any depth refuses the
    // whole folder. It is not skipped, and the error names the link and not the missing target.
    symlink_to(root / "nowhere", root / "sub" / "broken");
    EXPECT_EQ(error_of(root), "无法解析路径 " + root.string() + "/sub/broken: No such file or directory (os error 2)");
}

TEST_F(ManifestBuild, PipesAndSocketsAreNotContent) {
    const auto root = dir("special");
    write_file(root / "SKILL.md", kDemoSkillMd);
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. A build that tried to read it, directly or through the link, would hang instead
    // of failing.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    symlink_to(root / "pipe", root / "pipe-link");
    EXPECT_EQ(paths(build(root)), (std::vector<std::string>{"SKILL.md"}));
}

TEST_F(ManifestBuild, DeclaredIconComesFromTheTopLevelSkillMdOnly) {
    struct Case {
        const char* name;
        const char* file;
        std::string text;
        std::optional<std::string> icon;
    };
    // The text must be valid UTF-8 to its end: bad bytes after the closing line still cost the
    // icon, though the build itself succeeds. A byte order mark hides the opening "---". A missing
    // closing line is accepted, as "unterminated" shows, and a repeated key takes its last value.
    const std::vector<Case> cases{
        {"plain", "SKILL.md", "---\nname: A\nicon: logo.png\n---\n", "logo.png"},
        {"any-case", "Skill.MD", "---\nicon: \"assets/i.webp\"\n---\n", "assets/i.webp"},
        {"crlf", "SKILL.md", "---\r\nicon: 'x.png'\r\n---\r\n", "x.png"},
        {"later-wins", "SKILL.md", "---\nicon: a.png\nicon: b.png\n---\n", "b.png"},
        {"blank", "SKILL.md", "---\nicon:   \n---\n", std::nullopt},
        {"quotes-only", "SKILL.md", "---\nicon: \"\"\n---\n", std::nullopt},
        {"after-front-matter", "SKILL.md", "---\nname: A\n---\nicon: x.png\n", std::nullopt},
        {"no-front-matter", "SKILL.md", "icon: x.png\n", std::nullopt},
        {"byte-order-mark", "SKILL.md", "\xEF\xBB\xBF---\nicon: x.png\n---\n", std::nullopt},
        {"invalid-utf8", "SKILL.md", "---\nicon: x.png\n---\n\xFF\n", std::nullopt},
        {"overlong", "SKILL.md", "---\nicon: x.png\n---\n\xC0\xAF\n", std::nullopt},
        {"surrogate", "SKILL.md", "---\nicon: x.png\n---\n\xED\xA0\x80\n", std::nullopt},
        {"truncated", "SKILL.md", "---\nicon: x.png\n---\n\xE4\xB8", std::nullopt},
        {"chinese", "SKILL.md", "---\nname: 演示技能\nicon: 图标/标志.png\n---\n正文 🙂\n",
         "图标/标志.png"},
        {"nested", "docs/SKILL.md", "---\nicon: x.png\n---\n", std::nullopt},
        {"unterminated", "SKILL.md", "---\nicon: https://e.example/i.png", "https://e.example/i.png"},
    };
    for (const auto& c : cases) {
        // The case name is also the folder name, so names must be unique. A repeated one would
        // build in a folder that still holds the earlier case's file.
        const auto root = dir(c.name);
        write_file(root / c.file, c.text);
        EXPECT_EQ(build(root).declared_icon, c.icon) << c.name;
    }
}

TEST_F(ManifestBuild, ManyLargeFilesHashLikeOneByOne) {
    // Enough bytes for the build to share the hashing out over several threads, and more small
    // files than the walk reads itself: some are hashed as the walk meets them, the rest later.
    const auto root = dir("large");
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < 6; ++i) {
        // The shift binds tighter than the bitwise or. 3 << 20 is 3145728 and i * 7919 stays below
        // 65536, so no bits overlap and the or acts as a plus: file 1 has 3145728 + 7919 = 3153647
        // bytes. No two files share a size.
        std::string bytes(3u << 20 | i * 7919, '\0');
        // Puts a letter at every 4093rd byte and leaves the rest zero. The step is odd, so the
        // letters fall at shifting offsets within power-of-two blocks, and a block that is skipped
        // or hashed out of order changes the digest.
        for (std::size_t j = 0; j < bytes.size(); j += 4093) bytes[j] = static_cast<char>('a' + (i + j) % 26);
        files.emplace_back("f" + std::to_string(i) + ".bin", std::move(bytes));
    }
    for (int i = 0; i < 24; ++i) {
        // Size and letter both depend on i, from 300000 bytes of "A" to 300023 bytes of "X", so a
        // digest credited to the wrong file cannot pass.
        std::string bytes(300'000u + static_cast<unsigned>(i), static_cast<char>('A' + i));
        files.emplace_back("sub/s" + std::to_string(i) + ".txt", std::move(bytes));
    }
    files.emplace_back("SKILL.md", "---\nicon: https://x.example/i.png\n---\n");
    for (const auto& [name, bytes] : files) write_file(root / name, bytes);
    const auto m = build(root);
    ASSERT_EQ(m.files.size(), files.size());
    std::uint64_t total = 0;
    for (const auto& f : m.files) {
        // The manifest is sorted by path while files keeps the order of creation, so each entry is
        // looked up by name. The assertion that follows guards the use of the iterator.
        const auto it = std::find_if(files.begin(), files.end(), [&](const auto& p) { return p.first == f.path; });
        ASSERT_NE(it, files.end());
        EXPECT_EQ(f.blob_hash, orvane_lib::platform::sha256_hex(it->second)) << f.path;
        EXPECT_EQ(f.size, it->second.size());
        total += f.size;
    }
    EXPECT_EQ(m.total_size, total);
    EXPECT_EQ(m.declared_icon, "https://x.example/i.png");
    EXPECT_EQ(m.content_hash, sync::compute_manifest_content_hash(m.files));
}

// Builds that run on the very pool they hash on, as many at once as it has threads: the helpers
// they hand work to can never start, so each must finish its own files, and each waits for its
// own files only. A build that waited on the pool would never return.
TEST_F(ManifestBuild, BuildsRunningOnTheirOwnHashingPoolFinish) {
    std::vector<fs::path> roots;
    for (int r = 0; r < 2; ++r) {
        roots.push_back(dir("pool-" + std::to_string(r)));
        // Four files of 3 MiB for each folder give the build enough bytes to hand work to helpers.
        // The letters run from "a" to "d" in the first folder and from "b" to "e" in the second,
        // so the two expected hashes differ.
        for (int i = 0; i < 4; ++i)
            write_file(roots.back() / ("f" + std::to_string(i)), std::string(3u << 20, static_cast<char>('a' + r + i)));
    }
    std::vector<std::string> expected;
    // The reference hashes come from the shared test pool, before the small pool is made and kept
    // busy.
    for (const auto& root : roots) expected.push_back(build(root).content_hash);

    desktop::ThreadPool pool("busy", 2);
    std::vector<std::promise<std::string>> done(roots.size());
    // Two tasks fill both threads of the pool. Each task copies r, because the loop moves on
    // before the task runs, and works on its own slot of done, so the tasks need no lock between
    // them.
    for (std::size_t r = 0; r < roots.size(); ++r)
        pool.submit([&, r] {
            // The fixture's cache already holds both folders from the reference builds and would
            // answer without hashing anything. An empty cache forces the work onto the busy pool.
            sync::ManifestCache own_cache;
            auto manifest = sync::build_skill_manifest(roots[r], own_cache, pool);
            // A failed build delivers its error text in place of the hash. The promise is still
            // fulfilled, so the wait below ends and the comparison shows the reason.
            done[r].set_value(manifest ? manifest->content_hash : manifest.error());
        });
    for (std::size_t r = 0; r < roots.size(); ++r) EXPECT_EQ(done[r].get_future().get(), expected[r]);
}

// Linux names are bytes, manifest paths are text: a name that is not UTF-8 would be listed under
// a path with U+FFFD that names no file (nothing could read it back), and two such names that
// differ only in their invalid bytes would give one path twice.
TEST_F(ManifestBuild, FilesWhoseNamesAreNotUtf8RefuseTheFolder) {
    const std::string refused = "文件名不是有效的 UTF-8，无法写入 Manifest: ";
    struct Case {
        std::vector<std::string> files;
        std::string error;
    };
    // A hex escape in a literal takes every hex digit that follows, so each one here is followed
    // by another kind of character or the end. In the last case the cut-off sequence E2 82 becomes
    // two U+FFFD, one for each byte. A bad folder name refuses the files below it, and the text
    // gives the whole relative path.
    const std::vector<Case> cases{
        {{"a\xFF", "a\xFE"}, refused + "a\uFFFD"},
        {{"SKILL.md", "b\xFF.txt"}, refused + "b\uFFFD.txt"},
        {{"d\xC3/x.md"}, refused + "d\uFFFD/x.md"},
        {{"ok/\xE2\x82.md"}, refused + "ok/\uFFFD\uFFFD.md"},
    };
    // The folders are numbered because the cases have no names of their own, and two cases in one
    // folder would see each other's files.
    int n = 0;
    for (const auto& c : cases) {
        const auto root = dir("bytes-" + std::to_string(n++));
        for (const auto& f : c.files) write_file(root / f, "raw name");
        EXPECT_EQ(error_of(root), c.error) << c.error;
    }
    // Such a name counts only when a file would be listed under it.
    const auto root = dir("bytes-ignored");
    write_file(root / "SKILL.md", kDemoSkillMd);
    write_file(root / "._\xFF", "ignored");
    write_file(root / "node_modules" / "\xFF.js", "ignored");
    // A folder is not an entry in the manifest. With no file below it, its invalid name is never
    // written anywhere and cannot refuse the build.
    fs::create_directories(root / "empty\xFF");
    // Getting the digest of the lone SKILL.md proves both that the build succeeds and that none of
    // the odd names added anything to it.
    EXPECT_EQ(build(root).content_hash, kDemoContentHash);
}

// A name Linux takes but a manifest path may not hold (a backslash, a drive prefix, nothing but
// white space) would let the folder be published and then fail every download of it.
TEST_F(ManifestBuild, FilesWhosePathsTheManifestRulesRefuseRefuseTheFolder) {
    const std::string refused = "文件名不符合 Manifest 路径规则，无法写入 Manifest: ";
    struct Case {
        std::vector<std::string> files;
        std::string error;
    };
    // A backslash is refused anywhere in the path, in a folder name as well as in a file name.
    // White space is refused when the whole path is made of it, and line breaks and form feeds
    // count too. The error repeats the path unchanged.
    const std::vector<Case> cases{
        {{"SKILL.md", "a\\b"}, refused + "a\\b"},
        {{"C:x"}, refused + "C:x"},
        {{"\\share.md"}, refused + "\\share.md"},
        {{"scripts/a\\b.sh"}, refused + "scripts/a\\b.sh"},
        {{"a\\b/x.md"}, refused + "a\\b/x.md"},
        {{" "}, refused + " "},
        {{"\n"}, refused + "\n"},
        {{"\f\f"}, refused + "\f\f"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto root = dir("rules-" + std::to_string(n++));
        for (const auto& f : c.files) write_file(root / f, "name");
        EXPECT_EQ(error_of(root), c.error) << c.error;
    }
    // Such a name counts only when a file would be listed under it, and only where the rules
    // look: a colon after the first character is a plain name.
    const auto root = dir("rules-ignored");
    write_file(root / "SKILL.md", kDemoSkillMd);
    write_file(root / "._a\\b", "ignored");
    write_file(root / "node_modules" / "C:x", "ignored");
    fs::create_directories(root / "empty\\" / " ");
    EXPECT_EQ(build(root).content_hash, kDemoContentHash);
    const auto plain = dir("rules-plain");
    // The drive prefix is looked for at the start of the whole path only, so "C:x.md" is fine
    // below sub while "C:x" at the top is not. The folder named " " passes because "/x.md" makes
    // the path more than white space.
    write_file(plain / "sub" / "C:x.md", "plain");
    write_file(plain / "ab:c.md", "plain");
    write_file(plain / " " / "x.md", "plain");
    auto listed = paths(build(plain));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{" /x.md", "ab:c.md", "sub/C:x.md"}));
}

// Every level of a deep tree is walked, each folder once, whatever the depth.
TEST_F(ManifestBuild, WalkGoesThroughThreeThousandLevels) {
    const auto root = dir("deep");
    constexpr int kDepth = 3000;
    // Made through descriptors: the whole path is far beyond what one system call takes.
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::vector<std::string> expected;
    std::string relative;
    for (int level = 0; level < kDepth; ++level) {
        // Drops a file at levels 0, 500, 1000 and so on up to 2500, six in all, so a walk that
        // gives up at some depth loses entries. relative holds one "d/" for each level above the
        // file.
        if (level % 500 == 0) {
            const int file = ::openat(fd, "f.md", O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(file, 0);
            ::close(file);
            expected.push_back(relative + "f.md");
        }
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ASSERT_GE(next, 0);
        ::close(fd);
        // The parent is closed before its child takes over, so the loop never holds more than two
        // folder descriptors. At the bottom the relative path is 6000 bytes long, more than the
        // 4096 that Linux accepts in one path.
        fd = next;
        relative += "d/";
    }
    ::close(fd);
    sync::ManifestVisitedSet visited;
    std::vector<sync::ManifestWalkEntry> entries;
    // Calls the walk directly, without a build, so that the visited set can be examined
    // afterwards.
    auto walked = sync::walk_manifest_dir(root.string(), root, visited, entries);
    ASSERT_TRUE(walked) << walked.error();
    std::vector<std::string> paths;
    for (const auto& e : entries) paths.push_back(e.relative_path);
    std::sort(paths.begin(), paths.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    // One entry for each of the 3000 nested folders and one for the root itself: 3001.
    EXPECT_EQ(visited.size(), static_cast<std::size_t>(kDepth) + 1);
    // Leaves nothing the test cannot delete with its home folder.
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed clean-up cannot fail the test.
    fs::remove_all(root, ignored);
}

TEST_F(ManifestBuild, WalkListsBelowTheRootOnlyAndEachFolderOnce) {
    const auto root = dir("walk");
    const auto outside = dir("walk-outside");
    write_file(root / "sub" / "deeper" / "a.md", "a");
    write_file(outside / "b.md", "b");
    // Each call starts with an empty entry list but shares the visited set passed in, so what one
    // walk has seen limits the next. Listing both paths shows that relative ones are counted from
    // the root, even when the walk starts further down.
    const auto walk = [&](const fs::path& folder, sync::ManifestVisitedSet& visited) {
        std::vector<sync::ManifestWalkEntry> entries;
        auto listed = sync::walk_manifest_dir(root.string(), folder, visited, entries);
        EXPECT_TRUE(listed) << listed.error();
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.relative_path + " @ " + e.absolute_path);
        return out;
    };
    sync::ManifestVisitedSet visited;
    EXPECT_EQ(walk(root / "sub", visited),
              (std::vector<std::string>{"sub/deeper/a.md @ " + (root / "sub" / "deeper" / "a.md").string()}));
    // The first walk already went through "deeper", so asking for it again succeeds with nothing
    // listed. A folder outside the root also gives an empty success, whereas a missing one below
    // is an error.
    EXPECT_TRUE(walk(root / "sub" / "deeper", visited).empty());
    EXPECT_TRUE(walk(outside, visited).empty());
    std::vector<sync::ManifestWalkEntry> entries;
    EXPECT_EQ(sync::walk_manifest_dir(root.string(), root / "nope", visited, entries).error(),
              "dir-unreadable: " + root.string() + "/nope: No such file or directory (os error 2)");
}

TEST(ManifestContentHash, FeedsPathDigestAndLittleEndianSize) {
    using orvane_lib::records::ManifestFile;
    const std::string digest(64, 'a');
    std::string fed = "x/y.md";
    fed += '\0';
    fed += digest;
    fed += '\0';
    // The size 0x8000000000000102 is fed as eight bytes with the lowest first: 02 01 00 00 00 00
    // 00 80. The length is passed explicitly because the text contains zero bytes, at which a
    // plain C string would end. The set top bit checks that all 64 bits are fed.
    fed += std::string("\x02\x01\0\0\0\0\0\x80", 8);
    const std::vector<ManifestFile> files{{"x/y.md", digest, 0x8000000000000102ull, "text/markdown", false}};
    EXPECT_EQ(sync::compute_manifest_content_hash(files), orvane_lib::platform::sha256_hex(fed));
    // Nothing separates one file from the next, and the media type and flag take no part.
    const std::vector<ManifestFile> two{{"a", digest, 1, std::nullopt, false}, {"b", digest, 2, "text/plain", true}};
    std::string both;
    // Sizes 1 and 2 fit in their lowest byte, so that byte is followed by seven zeros. The second
    // file differs in media type and flag too, and neither is added to the expected input.
    for (const auto& [p, n] : {std::pair{"a", '\x01'}, std::pair{"b", '\x02'}}) {
        both += p;
        both += '\0';
        both += digest;
        both += '\0';
        both += n;
        both += std::string(7, '\0');
    }
    EXPECT_EQ(sync::compute_manifest_content_hash(two), orvane_lib::platform::sha256_hex(both));
    EXPECT_EQ(sync::compute_manifest_content_hash({}), kEmptyDigest);
}

TEST(ManifestTimes, BeforeNineteenSeventyIsAbsent) {
    EXPECT_EQ(sync::file_time_to_unix_nanos({0, 0}), sync::UnixNanos{0});
    // Seconds are scaled to nanoseconds and the rest is added: 1700000000 * 1000000000 + 5.
    EXPECT_EQ(sync::file_time_to_unix_nanos({1'700'000'000, 5}), sync::UnixNanos{1'700'000'000'000'000'005});
    // This is one nanosecond before 1970, the closest time that must count as absent. Zero itself
    // is a real time, as the first check shows.
    EXPECT_FALSE(sync::file_time_to_unix_nanos({-1, 999'999'999}));
}

TEST(ManifestNames, TablesIgnoreAsciiCase) {
    EXPECT_TRUE(sync::is_ignored_file_name("a/b/THUMBS.DB"));
    EXPECT_TRUE(sync::is_ignored_file_name("._x"));
    // The file check takes a path and looks at its last part, and a trailing separator does not
    // hide the name. "/" and ".." have no such name and are not ignored.
    EXPECT_TRUE(sync::is_ignored_file_name("dir/__MacOSX/"));
    EXPECT_FALSE(sync::is_ignored_file_name("_.x"));
    EXPECT_FALSE(sync::is_ignored_file_name("/"));
    EXPECT_FALSE(sync::is_ignored_file_name(".."));
    EXPECT_TRUE(sync::is_ignored_dir_name("OUTPUT"));
    EXPECT_TRUE(sync::is_ignored_dir_name(".Spaces"));
    // Folder names must match in full, so "outputs" is not "output". The tables are also separate:
    // the agent folders need their leading dot, and ".venv" is not in the dependency cache table.
    EXPECT_FALSE(sync::is_ignored_dir_name("outputs"));
    EXPECT_TRUE(sync::is_agent_home_dir_name(".Augment-Code"));
    EXPECT_FALSE(sync::is_agent_home_dir_name("claude"));
    EXPECT_TRUE(sync::is_dependency_cache_dir_name("Node_Modules"));
    EXPECT_FALSE(sync::is_dependency_cache_dir_name(".venv"));
}

}  // namespace
