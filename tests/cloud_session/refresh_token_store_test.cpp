// The refresh-token store on a temporary home, with the key kept in the key file.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/cloud_session/refresh_token_store.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace cs = orvane_lib::cloud_session;
namespace stdfs = std::filesystem;

constexpr std::string_view kInvalid = "refresh token 格式无效";

std::string read_bytes(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const stdfs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

unsigned mode_of(const stdfs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// "<none>", the token, or "error: " and the text: one comparable value for every outcome.
std::string load() {
    auto read = cs::read_refresh_token_entry();
    if (!read) return "error: " + read.error();
    return read->value_or("<none>");
}

class RefreshTokenStore : public ::testing::Test {
protected:
    void SetUp() override {
        home.set("QUILLMERE_TEST_KEY_FILE", "1");
        cs::apply_key_file_override_from_environment();
    }

    stdfs::path token_file() const { return home.app_data() / "refresh-token"; }
    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        for (const auto& entry : stdfs::directory_iterator(home.app_data())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::TempHome home;
};

// The variable that keeps the key out of the keyring is a test run's: setting it changes nothing
// until the runner or automation mode takes it from the environment.
TEST(RefreshTokenKeyPlace, OnlyARunThatAppliesTheTestVariableKeepsTheKeyInTheFile) {
    testsupport::TempHome home;
    ::unsetenv("QUILLMERE_TEST_KEY_FILE");
    cs::apply_key_file_override_from_environment();
    EXPECT_FALSE(cs::key_file_only());
    home.set("QUILLMERE_TEST_KEY_FILE", "1");
    EXPECT_FALSE(cs::key_file_only());
    cs::apply_key_file_override_from_environment();
    EXPECT_TRUE(cs::key_file_only());
}

TEST(RefreshTokenValidation, LengthInBytesAndControlCharacters) {
    struct Case {
        std::string token;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", false},
        {"a", true},
        {"a b 中", true},
        {repeat("x", 4096), true},
        {repeat("x", 4097), false},
        {repeat("中", 1365), true},   // 4095 bytes
        {repeat("中", 1366), false},  // 4098 bytes although 1366 characters
        {"a\tb", false},
        {"ab\n", false},
        {"\x1f", false},
        {"a\x7f", false},
        {"a\u0080", false},
        {"a\u0085b", false},
        {"a\u009f", false},
        {"a\u00a0", true},
        {"\xff\xfe", false},  // not UTF-8
    };
    for (const auto& c : cases) {
        const auto result = cs::validate_refresh_token(c.token);
        EXPECT_EQ(result.has_value(), c.valid) << testing::PrintToString(c.token);
        if (!result) {
            EXPECT_EQ(result.error(), kInvalid);
        }
    }
}

TEST_F(RefreshTokenStore, StoresSealedPrivateFileAndLoadsItBack) {
    ASSERT_EQ(load(), "<none>");
    ASSERT_TRUE(cs::write_refresh_token_entry("abc-secret"));
    EXPECT_EQ(mode_of(token_file()), 0600u);
    EXPECT_EQ(mode_of(home.app_data() / "refresh-token.key"), 0600u);
    const auto stored = read_bytes(token_file());
    EXPECT_EQ(stored.find("abc-secret"), std::string::npos);
    ASSERT_FALSE(stored.empty());
    EXPECT_LT(static_cast<unsigned char>(stored[0]), 0x20);
    EXPECT_EQ(load(), "abc-secret");

    // A second store replaces the first and leaves no temporary file behind.
    ASSERT_TRUE(cs::write_refresh_token_entry("a b 中"));
    EXPECT_EQ(load(), "a b 中");
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"refresh-token", "refresh-token.key"}));
}

TEST_F(RefreshTokenStore, PlainFilesOfEarlierVersionsLoad) {
    stdfs::create_directories(home.app_data());
    write_bytes(token_file(), "legacy-tok");
    EXPECT_EQ(load(), "legacy-tok");

    // Nothing is trimmed: a hand-edited file with a final line feed is refused and left alone.
    write_bytes(token_file(), "legacy-tok\n");
    auto refused = cs::read_refresh_token_entry();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kInvalid);
    EXPECT_EQ(read_bytes(token_file()), "legacy-tok\n");

    write_bytes(token_file(), "\xc3\x28");
    refused = cs::read_refresh_token_entry();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "本地会话凭据读取失败: stream did not contain valid UTF-8");

    // The next store replaces the plain file with the sealed form.
    write_bytes(token_file(), "legacy-tok");
    ASSERT_TRUE(cs::write_refresh_token_entry("legacy-tok"));
    EXPECT_EQ(read_bytes(token_file()).find("legacy-tok"), std::string::npos);
    EXPECT_EQ(load(), "legacy-tok");
}

TEST_F(RefreshTokenStore, DamagedOrForeignSealedFilesFailWithoutNamingTheToken) {
    ASSERT_TRUE(cs::write_refresh_token_entry("tok-123"));
    const auto sealed = read_bytes(token_file());

    auto altered = sealed;
    altered.back() = static_cast<char>(altered.back() ^ 1);
    write_bytes(token_file(), altered);
    auto read = cs::read_refresh_token_entry();
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().starts_with("本地会话凭据读取失败: ")) << read.error();
    EXPECT_EQ(read.error().find("tok-123"), std::string::npos);

    write_bytes(token_file(), sealed.substr(0, 12));
    read = cs::read_refresh_token_entry();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "本地会话凭据读取失败: sealed block too short");

    // Sealed with a key that is gone: another key file does not open it.
    write_bytes(token_file(), sealed);
    stdfs::remove(home.app_data() / "refresh-token.key");
    read = cs::read_refresh_token_entry();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "本地会话凭据读取失败: no key to open the stored session credential");
    ASSERT_TRUE(cs::write_refresh_token_entry("other"));  // makes a new key
    write_bytes(token_file(), sealed);
    read = cs::read_refresh_token_entry();
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().starts_with("本地会话凭据读取失败: the protected block does not open")) << read.error();

    // A damaged key file opens nothing; the next store replaces it with a new key.
    write_bytes(home.app_data() / "refresh-token.key", "short");
    read = cs::read_refresh_token_entry();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "本地会话凭据读取失败: the key file is damaged");
    ASSERT_TRUE(cs::write_refresh_token_entry("tok-123"));
    EXPECT_EQ(read_bytes(home.app_data() / "refresh-token.key").size(), 32u);
    EXPECT_EQ(mode_of(home.app_data() / "refresh-token.key"), 0600u);
    EXPECT_EQ(load(), "tok-123");
}

// A file written by an earlier build must keep opening: the layout (header, nonce, ciphertext,
// tag; AES-256-GCM with the header as associated data) is fixed.
TEST(RefreshTokenFile, FixedLayoutOpensWithItsKeyOnly) {
    const std::string sealed(
        "\x01ORVTOK\x01\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x65\x4d\x06\xcd\x9c\x22\x92\xe6\x4f\x73"
        "\x70\xd3\x98\x97\xef\x63\xc9\xd3\x28",
        39);
    const std::array<cs::RefreshTokenKey, 2> keys = {cs::RefreshTokenKey{9}, cs::RefreshTokenKey{7}};
    EXPECT_EQ(cs::decode_refresh_token_file(sealed, keys), "abc");
    const auto wrong = cs::decode_refresh_token_file(sealed, std::span(keys).first(1));
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().starts_with("本地会话凭据读取失败: ")) << wrong.error();
}

TEST_F(RefreshTokenStore, LeftoverTemporaryFileDoesNotMatter) {
    ASSERT_TRUE(cs::write_refresh_token_entry("kept"));
    write_bytes(home.app_data() / ".refresh-token.tmp-0b6f3c1e-1111-4222-8333-444455556666", "junk");
    EXPECT_EQ(load(), "kept");
}

TEST_F(RefreshTokenStore, FailedFileWriteKeepsTheOldFileAndNoTemporary) {
    ASSERT_TRUE(cs::write_refresh_token_entry("kept"));
    const auto before = read_bytes(token_file());
    // A folder where the file should be: the final rename fails.
    const auto blocked = home.app_data() / "blocked";
    stdfs::create_directories(blocked / "inside");
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    auto written = cs::write_refresh_token_file(blocked, bytes);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Is a directory (os error 21)");
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"blocked", "refresh-token", "refresh-token.key"}));

    written = cs::write_refresh_token_file(home.app_data() / "missing" / "refresh-token", bytes);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
    EXPECT_EQ(read_bytes(token_file()), before);
}

TEST_F(RefreshTokenStore, DeleteAndFolderErrors) {
    EXPECT_TRUE(cs::delete_refresh_token_entry());
    ASSERT_TRUE(cs::write_refresh_token_entry("gone-soon"));
    EXPECT_TRUE(cs::delete_refresh_token_entry());
    EXPECT_FALSE(stdfs::exists(token_file()));
    EXPECT_TRUE(cs::delete_refresh_token_entry());
    EXPECT_EQ(load(), "<none>");

    stdfs::create_directories(token_file() / "x");
    auto removed = cs::delete_refresh_token_entry();
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), "本地会话凭据删除失败: Is a directory (os error 21)");
    auto read = cs::read_refresh_token_entry();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "本地会话凭据读取失败: Is a directory (os error 21)");

    // The data folder cannot be made under a file.
    write_bytes(home.root() / "plain-file", "x");
    home.set("XDG_DATA_HOME", home.root() / "plain-file");
    read = cs::read_refresh_token_entry();
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().starts_with("无法创建应用数据目录: ")) << read.error();
}

}  // namespace
