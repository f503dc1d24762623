// Paths holding a NUL byte never reach a system call: every operation of the file layer refuses
// them with the one text, and none touches the shorter path the NUL would have cut them to.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "backend/platform/environment.hpp"
#include "backend/platform/file_write.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/process.hpp"
#include "backend/platform/system_path.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
namespace platform = orvane_lib::platform;
namespace pfs = orvane_lib::platform::fs;
using namespace std::string_literals;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SystemPath, RefusesANulByteAnywhere) {
    const std::string plain = "/tmp/a b/ç";
    EXPECT_STREQ(*platform::system_path(plain), plain.c_str());
    for (const auto& text : {"\0"s, "/tmp/a\0b"s, "/tmp/a\0"s, "\0/tmp"s}) {
        auto checked = platform::system_path(text);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), platform::nul_in_path_error());
        EXPECT_FALSE(platform::refuse_nul(text));
    }
    EXPECT_EQ(platform::os_error_text(platform::nul_in_path_error()), "file name contained an unexpected NUL byte");
}

TEST(SystemPath, TheFileLayerRefusesWithoutTouchingTheCutPath) {
    testsupport::TempHome home;
    const auto dir = fs::canonical(home.root());
    const auto kept = dir / "a";
    std::ofstream(kept) << "old";
    fs::create_directories(dir / "d");
    const fs::path cut = kept.string() + "\0b"s;
    const fs::path cut_dir = (dir / "d").string() + "\0/x"s;
    const auto refused = [](const auto& result) { return !result && result.error() == platform::nul_in_path_error(); };
    const std::vector<std::uint8_t> bytes{65};

    EXPECT_TRUE(refused(pfs::entry_type(cut)));
    EXPECT_TRUE(refused(pfs::status_followed(cut)));
    EXPECT_TRUE(refused(pfs::canonicalize(cut)));
    EXPECT_TRUE(refused(pfs::read_file(cut)));
    EXPECT_TRUE(refused(pfs::read_link(cut)));
    EXPECT_TRUE(refused(pfs::list_dir(cut_dir)));
    EXPECT_TRUE(refused(pfs::write_file(cut, bytes, std::nullopt)));
    EXPECT_TRUE(refused(pfs::copy_file(kept, cut)));
    EXPECT_TRUE(refused(pfs::rename_noreplace(kept, cut)));
    EXPECT_TRUE(refused(pfs::rename_replace(cut, dir / "other")));
    EXPECT_TRUE(refused(pfs::remove_entry(cut)));
    EXPECT_TRUE(refused(pfs::remove_all_no_follow(cut_dir)));
    EXPECT_TRUE(refused(pfs::create_directories((dir / "new").string() + "\0x"s)));
    EXPECT_TRUE(refused(pfs::create_symlink(kept, cut)));
    EXPECT_FALSE(pfs::is_directory_followed(cut_dir));
    EXPECT_EQ(platform::replace_file_contents(cut, bytes).error(), "file name contained an unexpected NUL byte");
    EXPECT_EQ(platform::spawn_detached({"true", cut.string()}).error(), "file name contained an unexpected NUL byte");

    EXPECT_EQ(slurp(kept), "old");
    EXPECT_TRUE(fs::is_directory(dir / "d"));
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_FALSE(fs::exists(dir / "other"));
}

// Variable names come from configuration; one the environment cannot hold is never set, rather
// than read as the shorter name a NUL would cut it to.
TEST(Environment, NamesAreReadWhole) {
    ASSERT_EQ(::setenv("QUILLMERE_ENV_PROBE", "value", 1), 0);
    ASSERT_EQ(::setenv("QUILLMERE_ENV", "cut", 1), 0);
    EXPECT_EQ(platform::environment_value("QUILLMERE_ENV_PROBE"), "value");
    for (const std::string& name : {"QUILLMERE_ENV\0_PROBE"s, "QUILLMERE_ENV\0"s, "QUILLMERE_ENV=cut"s, ""s})
        EXPECT_EQ(platform::environment_value(name), std::nullopt) << name;
    EXPECT_EQ(platform::environment_value("QUILLMERE_ENV_NEVER_SET"), std::nullopt);
    ::unsetenv("QUILLMERE_ENV_PROBE");
    ::unsetenv("QUILLMERE_ENV");
}

}  // namespace
