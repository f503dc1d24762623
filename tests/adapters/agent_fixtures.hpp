// Small builders for the agent and scanner tests: files, skill folders, stand-in executables and
// file times, all inside a test's temporary folders.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace agenttest {

namespace stdfs = std::filesystem;

inline void write_file(const stdfs::path& at, std::string_view bytes) {
    stdfs::create_directories(at.parent_path());
    std::ofstream(at, std::ios::binary) << bytes;
}

inline std::string read_file(const stdfs::path& at) {
    std::ifstream in(at, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A skill folder whose SKILL.md holds `skill_md`.
inline stdfs::path make_skill(const stdfs::path& folder, std::string_view skill_md = "---\n---\nbody\n") {
    write_file(folder / "SKILL.md", skill_md);
    return folder;
}

// An executable shell script with `body` after the interpreter line.
inline stdfs::path make_script(const stdfs::path& at, std::string_view body) {
    write_file(at, "#!/bin/sh\n" + std::string(body) + "\n");
    ::chmod(at.c_str(), 0755);
    return at;
}

// Sets the modification time of the entry itself (a link is not followed).
inline void set_mtime(const stdfs::path& at, long long unix_seconds, long nanos = 0) {
    const timespec times[2] = {{unix_seconds, nanos}, {unix_seconds, nanos}};
    ::utimensat(AT_FDCWD, at.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline void link_dir(const stdfs::path& target, const stdfs::path& link) {
    stdfs::create_directories(link.parent_path());
    stdfs::create_directory_symlink(target, link);
}

// The names in a folder, sorted, hidden entries included.
inline std::vector<std::string> names_in(const stdfs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace agenttest
