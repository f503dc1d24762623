// Small folder trees for the manifest tests, built inside the test's temporary home.
#pragma once

#include <sys/stat.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/support/temp_home.hpp"

namespace manifesttest {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void symlink_to(const fs::path& target, const fs::path& link) {
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
}

inline struct timespec mtime_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

inline void set_mtime(const fs::path& path, struct timespec when) {
    struct timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Rewrites a file in place and puts its last-write time back: to every metadata check the file
// looks untouched, so only a build that reads it again can notice.
inline void rewrite_unnoticed(const fs::path& path, std::string_view same_size_bytes) {
    const auto before = mtime_of(path);
    ASSERT_EQ(read_file(path).size(), same_size_bytes.size());
    write_file(path, same_size_bytes);
    set_mtime(path, before);
}

// A fresh folder below the test's temporary home.
class Tree : public ::testing::Test {
protected:
    fs::path dir(std::string_view name) {
        const auto path = home.root() / "trees" / name;
        fs::create_directories(path);
        return fs::canonical(path);
    }

    testsupport::TempHome home;
};

inline constexpr std::string_view kDemoSkillMd = "---\nname: Demo\nslug: demo-skill\n---\nbody\n";
inline constexpr std::string_view kDemoBlobHash = "5b7b4a60d88ff66ff20039ebcc04ea0cd2ef00d00e81f248c470292631145a87";
inline constexpr std::string_view kDemoContentHash = "3c075d31fc2920e1698a6a8c24d2ab58a6062236fb46c09c3aae7f398aa0a548";
inline constexpr std::string_view kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

}  // namespace manifesttest
