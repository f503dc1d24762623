// The refresh-token commands through the real dispatcher, with the key kept in the key file.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "backend/cloud_session/refresh_token_store.hpp"
#include "tests/support/command_host.hpp"

namespace {

using Json = nlohmann::json;
namespace stdfs = std::filesystem;

// Tokens are stored, loaded and deleted by command, and the files in the app data folder are then
// read directly to see what each command left there. The token lies in refresh-token and its key
// in refresh-token.key beside it, and the fixture selects the key file before the host is set up.
// Reading a file that cannot be opened gives an empty string, so a comparison of contents does not
// by itself prove that a file exists.
std::string read_bytes(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RefreshTokenCommands : public testsupport::CommandHost {
protected:
    // The order matters: the variable must be set before the override reads it, and the override
    // applied before the base class sets up the host.
    void SetUp() override {
        home.set("QUILLMERE_TEST_KEY_FILE", "1");
        orvane_lib::cloud_session::apply_key_file_override_from_environment();
        CommandHost::SetUp();
    }
    stdfs::path token_file() const { return home.app_data() / "refresh-token"; }
};

TEST_F(RefreshTokenCommands, StoreLoadDelete) {
    // A token that was never stored is answered with null, not with an error.
    EXPECT_EQ(answer_of("load_refresh_token", Json::object()), "null");
    EXPECT_EQ(answer_of("store_refresh_token", {{"token", "abc"}}), "null");
    // The file must not hold the token as plain text, and the permissions compared next must be
    // exactly read and write for the owner.
    EXPECT_EQ(read_bytes(token_file()).find("abc"), std::string::npos);
    EXPECT_EQ(stdfs::status(token_file()).permissions(), stdfs::perms::owner_read | stdfs::perms::owner_write);
    EXPECT_EQ(answer_of("load_refresh_token", Json::object()), R"("abc")");

    // Inner blanks and characters outside ASCII are accepted. The answer is parsed as JSON, so the
    // comparison does not depend on how it escapes them.
    const std::string token = "a b 中";
    EXPECT_EQ(answer_of("store_refresh_token", {{"token", token}}), "null");
    EXPECT_EQ(Json::parse(answer_of("load_refresh_token", Json::object())), token);

    // The longest token accepted; one of 4097 is refused in the next test.
    const std::string longest(4096, 't');
    EXPECT_EQ(answer_of("store_refresh_token", {{"token", longest}}), "null");
    EXPECT_EQ(Json::parse(answer_of("load_refresh_token", Json::object())), longest);

    EXPECT_EQ(answer_of("delete_refresh_token", Json::object()), "null");
    // Deleting again, with nothing left to delete, succeeds just the same.
    EXPECT_EQ(answer_of("delete_refresh_token", Json::object()), "null");
    EXPECT_EQ(answer_of("load_refresh_token", Json::object()), "null");
}

TEST_F(RefreshTokenCommands, RefusedTokensTouchNoFile) {
    // Refused before any work: neither the token file nor a key is created.
    EXPECT_EQ(error_of("store_refresh_token", {{"token", ""}}), "refresh token 格式无效");
    EXPECT_FALSE(stdfs::exists(token_file()));
    EXPECT_FALSE(stdfs::exists(home.app_data() / "refresh-token.key"));

    EXPECT_EQ(answer_of("store_refresh_token", {{"token", "kept"}}), "null");
    ASSERT_TRUE(stdfs::exists(home.app_data() / "refresh-token.key"));
    const auto before = read_bytes(token_file());
    // Covers the empty token, one past the limit of 4096, and two control characters: a tab and
    // U+0085, which takes two bytes in UTF-8 and so would slip past a check of single ASCII bytes.
    for (const std::string& token :
         {std::string(), std::string(4097, 't'), std::string("a\tb"), std::string("a\u0085")})
        EXPECT_EQ(error_of("store_refresh_token", {{"token", token}}), "refresh token 格式无效");
    // Comparing the raw bytes shows that the file was not even rewritten with the same token.
    EXPECT_EQ(read_bytes(token_file()), before);
    EXPECT_EQ(answer_of("load_refresh_token", Json::object()), R"("kept")");

    // A missing argument fails while the arguments are read, so its text differs from that of a
    // malformed token.
    EXPECT_EQ(error_of("store_refresh_token", Json::object()),
              "invalid args `token` for command `store_refresh_token`: command store_refresh_token missing required "
              "key token");
    EXPECT_EQ(read_bytes(token_file()), before);
}

// A damaged key file would otherwise refuse every later store, signing the user out for good.
TEST_F(RefreshTokenCommands, ADamagedKeyFileIsReplacedWithAWarning) {
    // Sends the log to a file in the test's own folder, where the warning can be looked up at the
    // end.
    desktop::log::init({.directory = home.root() / "logs", .console = false});
    EXPECT_EQ(answer_of("store_refresh_token", {{"token", "first"}}), "null");
    const auto key_file = home.app_data() / "refresh-token.key";
    // Lengths of 5, 33 and 0 bytes, all different from the 32 of a usable key.
    for (const std::string& damaged : {std::string("short"), std::string(33, 'k'), std::string()}) {
        // The temporary stream closes at the end of this statement, so the damaged key is on disk
        // before the next command runs.
        std::ofstream(key_file, std::ios::binary | std::ios::trunc) << damaged;
        EXPECT_EQ(answer_of("delete_refresh_token", Json::object()), "null");
        EXPECT_EQ(answer_of("store_refresh_token", {{"token", "again"}}), "null") << damaged.size();
        EXPECT_EQ(answer_of("load_refresh_token", Json::object()), R"("again")");
        // The store has put a full key of 32 bytes in place of the damaged one, and the token
        // loaded above was readable with it.
        EXPECT_EQ(read_bytes(key_file).size(), 32u);
    }
    desktop::log::init({.directory = {}, .console = false});
    EXPECT_NE(
        read_bytes(home.root() / "logs" / "Quillmere.log")
            .find(
                "[orvane_lib::cloud_session::refresh_token_store][WARN] 会话凭据密钥文件无法使用（the key file is damaged）"),
        std::string::npos)
        << read_bytes(home.root() / "logs" / "Quillmere.log");
}

TEST_F(RefreshTokenCommands, LegacyPlainFiles) {
    // A file holding the bare token is still loaded as it stands.
    std::ofstream(token_file(), std::ios::binary) << "legacy-tok";
    EXPECT_EQ(answer_of("load_refresh_token", Json::object()), R"("legacy-tok")");
    // Opening for writing empties the file first, so this replaces the earlier content. The line
    // end is not trimmed, which makes the token malformed.
    std::ofstream(token_file(), std::ios::binary) << "legacy-tok\n";
    EXPECT_EQ(error_of("load_refresh_token", Json::object()), "refresh token 格式无效");
}

}  // namespace
