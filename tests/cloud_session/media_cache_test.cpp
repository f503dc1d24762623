// The cloud media cache on a temporary app data folder: reference form, proof of the bytes on
// write and read, failures of each write step, and pruning to the newest 256 files.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/cloud_session/media_cache.hpp"
#include "backend/platform/sha256.hpp"
#include "tests/sync/folder_fixture.hpp"
#include "tests/sync/tree.hpp"

namespace {

namespace cs = orvane_lib::cloud_session;
namespace stdfs = std::filesystem;
using manifesttest::read_file;
using manifesttest::write_file;

// SHA-256 of the bytes 01 02 03.
constexpr std::string_view k123 = "039058c6f2c0cb492c533b0a4d14ef77cc0f78abccced5287d84a1a2011cfb81";
const std::vector<std::uint8_t> kBytes123 = {1, 2, 3};

std::string upper(std::string_view text) {
    std::string out(text);
    // The parameter is unsigned char because toupper is undefined for negative values other than
    // EOF.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// Folds the three outcomes into one comparable string: a failure, no usable entry, or the bytes
// themselves.
std::string read_outcome(const stdfs::path& app_data, std::string_view reference) {
    auto read = cs::read_media_cache_entry(app_data, reference);
    if (!read) return "error: " + read.error();
    if (!*read) return "<none>";
    return std::string((*read)->begin(), (*read)->end());
}

std::vector<std::string> names_in(const stdfs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory order is unspecified, so the names are sorted before a test compares them.
    std::sort(names.begin(), names.end());
    return names;
}

// The app data folder is only named here, not created, so tests can check that a refused write or
// a read leaves no folder behind.
class MediaCache : public ::testing::Test {
protected:
    stdfs::path app_data() const { return home.root() / "appdata"; }
    stdfs::path cache() const { return app_data() / "media-cache"; }
    testsupport::TempHome home;
};

TEST(MediaReference, FormIsExact) {
    const std::string digits(k123);
    EXPECT_EQ(cs::parse_media_reference("blob:" + digits), digits);
    // Upper-case digits are accepted and returned unchanged. The parser does not normalise them,
    // which matters for writes and reads below.
    EXPECT_EQ(cs::parse_media_reference("blob:" + upper(digits)), upper(digits));
    const std::vector<std::string> refused = {
        "Blob:" + digits,
        "blob:" + digits.substr(1),
        "blob:" + digits + "0",
        "blob:" + digits.substr(1) + "g",
        "blob:" + digits.substr(2) + "é",  // 69 bytes, but not ASCII
        "",
        digits,
    };
    for (const auto& reference : refused) {
        const auto parsed = cs::parse_media_reference(reference);
        ASSERT_FALSE(parsed) << reference;
        EXPECT_EQ(parsed.error(), "非法的云端素材引用: " + reference);
    }
}

TEST_F(MediaCache, WriteProvesTheBytesBeforeTouchingTheDisk) {
    const std::string reference = "blob:" + std::string(k123);
    // The reference is malformed too, yet the error is about the empty bytes, so that check comes
    // first.
    const auto empty = cs::write_media_cache_entry(app_data(), "not a reference", {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "素材缓存字节为空");

    // Both references are well formed. The first has the right digits in upper case, but the
    // comparison with the computed lower-case hash is exact. The second is the hash of other
    // bytes.
    for (const std::string& wrong : {"blob:" + upper(k123), "blob:" + orvane_lib::platform::sha256_hex("other")}) {
        const auto refused = cs::write_media_cache_entry(app_data(), wrong, kBytes123);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "素材字节与引用哈希不一致，拒绝落盘");
    }
    EXPECT_FALSE(stdfs::exists(app_data()));

    ASSERT_TRUE(cs::write_media_cache_entry(app_data(), reference, kBytes123));
    // Writing the same entry again succeeds, and the listing below shows that no temporary file
    // stays behind.
    ASSERT_TRUE(cs::write_media_cache_entry(app_data(), reference, kBytes123));
    EXPECT_EQ(names_in(cache()), std::vector<std::string>{std::string(k123)});
    EXPECT_EQ(read_file(cache() / k123), "\x01\x02\x03");
    EXPECT_EQ(read_outcome(app_data(), reference), "\x01\x02\x03");
    EXPECT_EQ(read_outcome(app_data(), "blob:" + upper(k123)), "<none>");
}

TEST_F(MediaCache, EachWriteStepFailsWithItsText) {
    const std::string reference = "blob:" + std::string(k123);
    struct Case {
        std::string_view step;
        std::string_view text;
    };
    const Case cases[] = {
        {"create_directories", "无法创建素材缓存目录: Permission denied (os error 13)"},
        {"write_file", "写入素材缓存失败: Permission denied (os error 13)"},
        {"rename_replace", "落盘素材缓存失败: Permission denied (os error 13)"},
    };
    // An older entry with other (damaged) bytes is left as it was by every failed write.
    write_file(cache() / k123, "old");
    for (const auto& c : cases) {
        // Fails just the step named in the case and lets the others run. The rename case therefore
        // gets past creating the folder and writing the bytes before it fails.
        const folders_test::ScriptedSteps steps([&](std::string_view step, const stdfs::path&, const stdfs::path&) {
            return step == c.step ? std::optional(folders_test::err(std::errc::permission_denied)) : std::nullopt;
        });
        const auto written = cs::write_media_cache_entry(app_data(), reference, kBytes123, steps);
        ASSERT_FALSE(written) << c.step;
        EXPECT_EQ(written.error(), c.text);
        // New bytes reach the entry's own name only through the final rename, so a failure before
        // or at that step cannot leave it half written.
        EXPECT_EQ(read_file(cache() / k123), "old") << c.step;
    }
    // The later successful write replaces it.
    ASSERT_TRUE(cs::write_media_cache_entry(app_data(), reference, kBytes123));
    EXPECT_EQ(read_file(cache() / k123), "\x01\x02\x03");
}

TEST_F(MediaCache, ReadServesOnlyProvenBytesAndKeepsTimes) {
    const std::string reference = "blob:" + std::string(k123);
    EXPECT_EQ(read_outcome(app_data(), reference), "<none>");
    EXPECT_FALSE(stdfs::exists(app_data()));  // reading creates nothing

    ASSERT_TRUE(cs::write_media_cache_entry(app_data(), reference, kBytes123));
    // An old time is set first so that a read which touched the file would show. Pruning goes by
    // this time, so an entry's age counts from its writing and not from its last use.
    manifesttest::set_mtime(cache() / k123, {1000, 0});
    EXPECT_EQ(read_outcome(app_data(), reference), "\x01\x02\x03");
    EXPECT_EQ(manifesttest::mtime_of(cache() / k123).tv_sec, 1000);

    // The length is unchanged and only the last byte differs, so a size check would miss it. The
    // hash does not match, and the read reports no entry and deletes the file.
    write_file(cache() / k123, "\x01\x02\x04");
    EXPECT_EQ(read_outcome(app_data(), reference), "<none>");
    EXPECT_FALSE(stdfs::exists(cache() / k123));

    // The damaged file is gone by now, so a folder can take its name. That is a read error, not a
    // missing entry, and the folder is not treated as damaged bytes.
    stdfs::create_directories(cache() / k123);
    EXPECT_EQ(read_outcome(app_data(), reference), "error: 读取素材缓存失败: Is a directory (os error 21)");
    EXPECT_EQ(read_outcome(app_data(), "blob:1"), "error: 非法的云端素材引用: blob:1");
}

TEST_F(MediaCache, PruneKeepsTheNewest256CountedFiles) {
    stdfs::create_directories(cache() / "folder");
    // 256 counted files, each a second newer than the one before; "name.TMP" counts, ".tmp" names
    // and the folder never do.
    for (int i = 0; i < 255; ++i) {
        const auto path = cache() / ("f" + std::to_string(i));
        write_file(path, "x");
        manifesttest::set_mtime(path, {10'000 + i, 0});
    }
    write_file(cache() / "name.TMP", "x");
    manifesttest::set_mtime(cache() / "name.TMP", {20'000, 0});
    write_file(cache() / ".left.tmp", "x");
    // With a time of 1 the temporary files would be the first to go if they were counted.
    manifesttest::set_mtime(cache() / ".left.tmp", {1, 0});
    write_file(cache() / "plain.tmp", "x");
    manifesttest::set_mtime(cache() / "plain.tmp", {1, 0});

    // The write itself triggers the pruning. It brings the counted files to 257, and the oldest,
    // f0 with time 10000, is dropped. The three extra names are the two .tmp files and the folder.
    ASSERT_TRUE(cs::write_media_cache_entry(app_data(), "blob:" + std::string(k123), kBytes123));
    const auto names = names_in(cache());
    EXPECT_EQ(names.size(), 256u + 3u);
    const std::vector<std::string> kept_names = {".left.tmp", "plain.tmp", "folder",         "name.TMP",
                                                 "f1",        "f254",      std::string(k123)};
    for (const auto& kept : kept_names) EXPECT_NE(std::find(names.begin(), names.end(), kept), names.end()) << kept;
    EXPECT_EQ(std::find(names.begin(), names.end(), "f0"), names.end());
}

TEST_F(MediaCache, PruneBreaksEqualTimesByListingOrder) {
    stdfs::create_directories(cache());
    for (int i = 0; i < 257; ++i) {
        const auto path = cache() / ("f" + std::to_string(i));
        write_file(path, "x");
        manifesttest::set_mtime(path, {5'000, 0});
    }
    // The order is recorded before pruning, because the file listed first is the one that must go
    // when all 257 times are equal.
    std::vector<std::string> listed;
    for (const auto& entry : stdfs::directory_iterator(cache())) listed.push_back(entry.path().filename());
    cs::prune_media_cache(cache());
    EXPECT_FALSE(stdfs::exists(cache() / listed[0]));
    EXPECT_EQ(names_in(cache()).size(), 256u);
}

}  // namespace

namespace {

TEST_F(MediaCache, StartRemovesOnlyTheTemporariesOfStoppedWrites) {
    const std::string digits(k123);
    const std::string uuid = "0a1b2c3d-0000-4000-8000-000000000000";
    // The shape of an interrupted write: a dot, the 64 digits, a dot, a UUID and ".tmp".
    const std::string stopped = "." + digits + "." + uuid + ".tmp";
    write_file(cache() / digits, "\x01\x02\x03");
    write_file(cache() / stopped, "\x01");
    // Names of another shape are not the cache's own temporaries, nor is a folder of that name.
    write_file(cache() / ("." + digits + ".short.tmp"), "x");
    write_file(cache() / ("notes." + uuid + ".tmp"), "x");
    // This name has the full shape, with 64 valid digits, so only its being a folder saves it.
    stdfs::create_directories(cache() / ("." + digits.substr(0, 63) + "f." + uuid + ".tmp"));
    EXPECT_EQ(cs::remove_interrupted_media_writes(cache()), 1u);
    EXPECT_FALSE(stdfs::exists(cache() / stopped));
    // Left are the finished entry, the two files with other names and the folder.
    EXPECT_EQ(names_in(cache()).size(), 4u);
    EXPECT_EQ(read_outcome(app_data(), "blob:" + digits), "\x01\x02\x03");
    // A cache folder that does not exist counts as nothing to remove, not as an error.
    EXPECT_EQ(cs::remove_interrupted_media_writes(home.root() / "absent"), 0u);
}

}  // namespace
