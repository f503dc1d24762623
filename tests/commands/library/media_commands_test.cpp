// The media cache commands and the media record commands through the real dispatcher.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "backend/db/connection.hpp"
#include "tests/support/command_host.hpp"
#include "tests/sync/tree.hpp"

namespace {

using Json = nlohmann::json;
namespace db = orvane_lib::db;
namespace stdfs = std::filesystem;

// Drives the media cache and media record commands by name and checks both the answer and what it
// left behind. The cache tests look at files under media-cache, and the record tests read the
// seeded row s1 back through a second connection to the host's database. Each test gets its own
// fixture, but steps inside a test build on each other, so their order matters. The constant is
// the digest the cache accepts for the bytes 1, 2, 3, and also the file name it stores them under.
constexpr std::string_view k123 = "039058c6f2c0cb492c533b0a4d14ef77cc0f78abccced5287d84a1a2011cfb81";

class MediaCommands : public testsupport::CommandHost {
protected:
    void SetUp() override {
        // Must come first: the INSERT below needs the library_skills table, and nothing in this
        // fixture creates it.
        CommandHost::SetUp();
        auto opened = db::Connection::open(home.app_data() / "orvane.db");
        ASSERT_TRUE(opened);
        connection.emplace(std::move(*opened));
        ASSERT_TRUE(connection->execute(
            "INSERT INTO library_skills (id, slug, rel_path, title, content_hash, manifest_json, created_at, "
            "updated_at, icon, icon_source, cover_blob_ref) VALUES ('s1', 'demo', 'demo', 'Demo', 'h', '{}', 'c', "
            "'u', 'old', 'author', 'blob:old')"));
    }
    // Folds the row into one string of style, cover, icon, icon source and a 0 or 1 for a changed
    // updated_at. In SQL a NULL operand makes the whole concatenation NULL, hence the IFNULL
    // calls, which also keep NULL apart from an empty string.
    std::string row() {
        auto value = connection->query_value<std::string>(
            "SELECT display_style || '|' || IFNULL(cover_blob_ref, '<null>') || '|' || IFNULL(icon, '<null>') || '|' "
            "|| IFNULL(icon_source, '<null>') || '|' || (updated_at != 'u') FROM library_skills WHERE id = 's1'");
        EXPECT_TRUE(value) << value.error().to_string();
        return value.value_or("<error>");
    }
    std::optional<db::Connection> connection;
};

TEST_F(MediaCommands, CacheWriteAndRead) {
    const std::string reference = "blob:" + std::string(k123);
    // A miss is answered with null, not with an error.
    EXPECT_EQ(answer_of("read_cloud_media_cache", {{"reference", reference}}), "null");
    EXPECT_EQ(answer_of("write_cloud_media_cache", {{"reference", reference}, {"bytes", {1, 2, 3}}}), "null");
    EXPECT_EQ(manifesttest::read_file(home.app_data() / "media-cache" / k123), "\x01\x02\x03");
    EXPECT_EQ(answer_of("read_cloud_media_cache", {{"reference", reference}}), "[1,2,3]");

    std::string capitals = reference;
    // Upper-cases the whole reference, then puts the five-character prefix back, so that only the
    // case of the hash digits differs.
    for (auto& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    capitals.replace(0, 5, "blob:");
    // The bytes are right, but the hash is compared with its case, so the write is refused.
    EXPECT_EQ(error_of("write_cloud_media_cache", {{"reference", capitals}, {"bytes", {1, 2, 3}}}),
              "素材字节与引用哈希不一致，拒绝落盘");
    EXPECT_EQ(answer_of("read_cloud_media_cache", {{"reference", capitals}}), "null");

    // The last byte goes from 3 to 4, so the file no longer fits its name. The read then answers
    // null and removes the file.
    manifesttest::write_file(home.app_data() / "media-cache" / k123, "\x01\x02\x04");
    EXPECT_EQ(answer_of("read_cloud_media_cache", {{"reference", reference}}), "null");
    EXPECT_FALSE(stdfs::exists(home.app_data() / "media-cache" / k123));

    // 256 does not fit in a byte. Finding the prefix at position 0 means "starts with", which
    // leaves the rest of the message open.
    EXPECT_EQ(error_of("write_cloud_media_cache", {{"reference", reference}, {"bytes", {1, 256}}})
                  .rfind("invalid args `bytes` for command `write_cloud_media_cache`: ", 0),
              0u);
    EXPECT_EQ(error_of("read_cloud_media_cache", {{"reference", "blob:x"}}), "非法的云端素材引用: blob:x");
}

TEST_F(MediaCommands, DisplayStyleWordIsCheckedExactly) {
    for (const std::string word : {"Cover", " cover", "cover ", ""})
        EXPECT_EQ(
            error_of("set_library_skill_display_style_record", {{"librarySkillId", "s1"}, {"displayStyle", word}}),
            "未知展示样式: " + word);
    // The final 0 shows that the four refused words did not touch updated_at either.
    EXPECT_EQ(row(), "icon|blob:old|old|author|0");
    // "cover" is allowed without a cover; the cover and the style are independent.
    EXPECT_EQ(
        answer_of("set_library_skill_display_style_record", {{"librarySkillId", "s1"}, {"displayStyle", "cover"}}),
        "null");
    EXPECT_EQ(row(), "cover|blob:old|old|author|1");
    // An unknown id is not an error here.
    EXPECT_EQ(
        answer_of("set_library_skill_display_style_record", {{"librarySkillId", "nope"}, {"displayStyle", "icon"}}),
        "null");
}

TEST_F(MediaCommands, CoverAndIconRecords) {
    // An empty reference is stored as an empty string; leaving the key out, as in the next call,
    // stores NULL.
    EXPECT_EQ(answer_of("set_library_skill_cover_record", {{"librarySkillId", "s1"}, {"coverBlobRef", ""}}), "null");
    // The last field stays 1 from here on, because updated_at is compared with the seeded 'u' and
    // not with its previous value.
    EXPECT_EQ(row(), "icon||old|author|1");
    EXPECT_EQ(answer_of("set_library_skill_cover_record", {{"librarySkillId", "s1"}}), "null");
    EXPECT_EQ(row(), "icon|<null>|old|author|1");
    EXPECT_EQ(answer_of("set_library_skill_cover_record", {{"librarySkillId", "s1"}, {"coverBlobRef", "local:abc"}}),
              "null");
    EXPECT_EQ(row(), "icon|local:abc|old|author|1");

    // The icon is trimmed before it is stored, and its source turns from author to custom.
    EXPECT_EQ(answer_of("set_library_skill_icon_record", {{"librarySkillId", "s1"}, {"icon", "  🦊 "}}), "null");
    EXPECT_EQ(row(), "icon|local:abc|🦊|custom|1");
    // Only spaces trim down to nothing, which clears the icon and its source together.
    EXPECT_EQ(answer_of("set_library_skill_icon_record", {{"librarySkillId", "s1"}, {"icon", "  "}}), "null");
    EXPECT_EQ(row(), "icon|local:abc|<null>|<null>|1");
    EXPECT_EQ(answer_of("set_library_skill_icon_record", {{"librarySkillId", "nope"}, {"icon", "x"}}), "null");
    // Unlike coverBlobRef above, icon may not be left out.
    EXPECT_EQ(error_of("set_library_skill_icon_record", {{"librarySkillId", "s1"}}),
              "invalid args `icon` for command `set_library_skill_icon_record`: command set_library_skill_icon_record "
              "missing required key icon");
}

}  // namespace
