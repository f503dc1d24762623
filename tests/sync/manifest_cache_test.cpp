// The manifest cache: which files a rebuild reads again, what it keeps, its size limit and its
// behaviour after a holder of its lock failed. A file rewritten in place with its size and time
// put back shows whether a build read it: only a build that read it sees the new bytes.
#include <stdexcept>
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
using orvane_lib::platform::sha256_hex;
using orvane_lib::records::SkillManifest;
namespace sync = orvane_lib::sync;

// GoogleTest makes a fresh fixture for each test, so every test starts with an empty cache. Builds
// inside one test share it, which is how a second build can show what the first one left behind.
class ManifestCacheTest : public Tree {
protected:
    // A failed build is recorded without stopping the test, and the caller goes on with an empty
    // manifest. Reading error() here is sound because GoogleTest evaluates the streamed text only
    // when the check fails.
    SkillManifest build(const fs::path& path) {
        auto manifest = sync::build_skill_manifest(path, cache, testsupport::compute_pool());
        EXPECT_TRUE(manifest) << manifest.error();
        return manifest.value_or(SkillManifest{});
    }
    // The fallback text can never equal a hex digest, so a file missing from the manifest fails
    // the comparison and says why in the message.
    static std::string hash_of(const SkillManifest& m, std::string_view path) {
        for (const auto& f : m.files)
            if (f.path == path) return f.blob_hash;
        return "(not listed)";
    }

    sync::ManifestCache cache;
};

TEST_F(ManifestCacheTest, AnUnchangedFolderIsNotReadAgain) {
    const auto root = dir("same");
    write_file(root / "SKILL.md", "---\nicon: https://a.example/1.png\n---\n");
    write_file(root / "a.txt", "aaaa");
    const auto first = build(root);
    // The new text must be as long as the old one, 4 bytes here, since a different size alone
    // would make the build read the file again.
    rewrite_unnoticed(root / "a.txt", "bbbb");
    rewrite_unnoticed(root / "SKILL.md", "---\nicon: https://b.example/2.png\n---\n");
    const auto second = build(root);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second.declared_icon, "https://a.example/1.png");
    EXPECT_EQ(hash_of(second, "a.txt"), sha256_hex("aaaa"));
}

TEST_F(ManifestCacheTest, OnlyFilesWhoseTimeOrSizeChangedAreReadAgain) {
    const auto root = dir("partly");
    write_file(root / "SKILL.md", "---\nicon: https://a.example/1.png\n---\n");
    write_file(root / "touched.txt", "1111");
    write_file(root / "quiet.txt", "2222");
    const auto first = build(root);

    // Same bytes, new time: read again, nothing changes.
    set_mtime(root / "touched.txt", {1'600'000'000, 1});
    const auto same = build(root);
    EXPECT_EQ(same.content_hash, first.content_hash);
    EXPECT_EQ(same.files, first.files);

    // New bytes with a new time next to new bytes that hide behind the old time.
    write_file(root / "touched.txt", "3333");
    // The size stays at 4 bytes and the time moves by a single nanosecond, from 1 to 2, so times
    // cut to whole seconds or microseconds would miss this change.
    set_mtime(root / "touched.txt", {1'600'000'000, 2});
    rewrite_unnoticed(root / "quiet.txt", "4444");
    rewrite_unnoticed(root / "SKILL.md", "---\nicon: https://b.example/2.png\n---\n");
    const auto next = build(root);
    EXPECT_EQ(hash_of(next, "touched.txt"), sha256_hex("3333"));
    EXPECT_EQ(hash_of(next, "quiet.txt"), sha256_hex("2222"));
    // The icon is read again whenever the manifest is made afresh.
    EXPECT_EQ(next.declared_icon, "https://b.example/2.png");
    // The folder's hash has to come from the mixed list, with the fresh digest of touched.txt
    // beside the kept digest of quiet.txt.
    EXPECT_EQ(next.content_hash, sync::compute_manifest_content_hash(next.files));
    EXPECT_NE(next.content_hash, first.content_hash);
}

TEST_F(ManifestCacheTest, AddedAndRenamedFiles) {
    const auto root = dir("grow");
    write_file(root / "keep.txt", "keep");
    write_file(root / "move.txt", "move");
    build(root);
    rewrite_unnoticed(root / "keep.txt", "KEEP");
    rewrite_unnoticed(root / "move.txt", "MOVE");
    // A rename keeps size and time, but stored fingerprints are found by path. The file has no
    // entry under moved.txt, so it is read and its hidden bytes "MOVE" come to light, while
    // keep.txt still gives its old digest.
    fs::rename(root / "move.txt", root / "moved.txt");
    write_file(root / "new.txt", "new");
    const auto m = build(root);
    EXPECT_EQ(hash_of(m, "keep.txt"), sha256_hex("keep"));
    EXPECT_EQ(hash_of(m, "moved.txt"), sha256_hex("MOVE"));
    EXPECT_EQ(hash_of(m, "new.txt"), sha256_hex("new"));
    EXPECT_EQ(hash_of(m, "move.txt"), "(not listed)");
}

TEST_F(ManifestCacheTest, TimesBeforeNineteenSeventyCountAsEqual) {
    const auto root = dir("old");
    write_file(root / "old.txt", "old!");
    // Both times, -1000 and -5 seconds, become an absent time, and two absent times compare as
    // equal. With "old!" and "new!" both 4 bytes long nothing differs, so the first digest stays.
    set_mtime(root / "old.txt", {-1000, 0});
    build(root);
    write_file(root / "old.txt", "new!");
    set_mtime(root / "old.txt", {-5, 0});
    EXPECT_EQ(hash_of(build(root), "old.txt"), sha256_hex("old!"));
    // A size change is still seen.
    write_file(root / "old.txt", "newer");
    set_mtime(root / "old.txt", {-5, 0});
    EXPECT_EQ(hash_of(build(root), "old.txt"), sha256_hex("newer"));
}

TEST_F(ManifestCacheTest, ALinkAndItsTargetShareOneEntry) {
    const auto real = dir("real");
    write_file(real / "a.txt", "a");
    // The table is keyed by the resolved root, so the build through the link stores its result
    // under the real folder and the second build finds it there.
    symlink_to(real, home.root() / "trees" / "link");
    build(home.root() / "trees" / "link");
    build(real);
    EXPECT_EQ(cache.size(), 1u);
}

TEST_F(ManifestCacheTest, AFullTableLetsOneRootGoForEachNewOne) {
    const SkillManifest stored{"/r", std::string(kEmptyDigest), 0, {}, std::nullopt};
    constexpr auto kMax = sync::ManifestCache::kMaxRoots;
    for (std::size_t i = 0; i < kMax; ++i) cache.store("/roots/" + std::to_string(i), stored, {});
    ASSERT_EQ(cache.size(), kMax);
    // Storing a root that is already in the table replaces its entry and must push nothing out.
    // This relies on kMaxRoots being above 17, so that the loop has stored this key.
    cache.store("/roots/17", stored, {});
    EXPECT_EQ(cache.size(), kMax);

    const auto root = dir("one-more");
    write_file(root / "a.txt", "a");
    build(root);
    cache.store("/roots/another", stored, {});
    EXPECT_EQ(cache.size(), kMax);
    EXPECT_TRUE(cache.lookup("/roots/another"));
    // The count holds whichever roots are dropped. The numbered roots and the built folder make
    // kMax + 1 candidates, and two stores into a full table removed two of them, which leaves kMax
    // - 1 next to "/roots/another".
    std::size_t kept = 0;
    for (std::size_t i = 0; i < kMax; ++i)
        if (cache.lookup("/roots/" + std::to_string(i))) ++kept;
    if (cache.lookup(root.string())) ++kept;
    EXPECT_EQ(kept, kMax - 1);
}

TEST_F(ManifestCacheTest, APoisonedCacheIsBypassed) {
    const auto root = dir("poisoned");
    write_file(root / "a.txt", "aaaa");
    const auto first = build(root);
    // The callback runs while the cache's lock is held. Its exception reaches the caller and
    // leaves the cache poisoned for good: it then reports no entries, and builds work without it.
    EXPECT_THROW(cache.visit([](const sync::ManifestCache::Table&) { throw std::runtime_error("holder failed"); }),
                 std::runtime_error);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_FALSE(cache.lookup(root.string()));
    // A working cache would hide this rewrite, as the first test shows, so seeing the digest of
    // "bbbb" proves that the file was read.
    rewrite_unnoticed(root / "a.txt", "bbbb");
    const auto second = build(root);
    EXPECT_EQ(hash_of(second, "a.txt"), sha256_hex("bbbb"));
    EXPECT_EQ(second.root_path, first.root_path);
    EXPECT_NE(second.content_hash, first.content_hash);
}

sync::ManifestWalkEntry entry(std::string path, std::uint64_t size, std::optional<sync::UnixNanos> modified) {
    // Braced initializers are evaluated from left to right, so the absolute path is built before
    // path is moved from. Swapping the two would build it from a moved-from string.
    return {modified, "/abs/" + path, std::move(path), size, false};
}

TEST(ManifestFingerprints, MatchRules) {
    const std::vector<sync::ManifestWalkEntry> stored{entry("a", 1, 10), entry("b", 2, std::nullopt)};
    const sync::FingerprintMap map(stored);
    struct Case {
        const char* name;
        std::vector<sync::ManifestWalkEntry> entries;
        bool match;
    };
    // Each given entry must be in the map with the same size and time, but the map may hold more,
    // so a removed file alone is no mismatch here. An absent time equals only another absent time:
    // "time appeared" uses 0 to show that absent is not the same as 1970.
    const std::vector<Case> cases{
        {"same", stored, true},
        {"no entries", {}, true},
        {"subset", {entry("b", 2, std::nullopt)}, true},
        {"other size", {entry("a", 9, 10), entry("b", 2, std::nullopt)}, false},
        {"other time", {entry("a", 1, 11), entry("b", 2, std::nullopt)}, false},
        {"time appeared", {entry("a", 1, 10), entry("b", 2, 0)}, false},
        {"time vanished", {entry("a", 1, std::nullopt), entry("b", 2, std::nullopt)}, false},
        {"unknown path", {entry("a", 1, 10), entry("c", 2, std::nullopt)}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(sync::manifest_fingerprints_match(c.entries, map), c.match) << c.name;
    // With an empty map any entry is an unknown path, while no entries against no fingerprints
    // still match.
    EXPECT_FALSE(sync::manifest_fingerprints_match(stored, sync::FingerprintMap{}));
    EXPECT_TRUE(sync::manifest_fingerprints_match({}, sync::FingerprintMap{}));
}

}  // namespace
