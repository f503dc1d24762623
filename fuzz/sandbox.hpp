// A fence around a fuzz target that runs application code: from here on the process (and every
// program it starts) may create, change or delete files only beneath the folders given, and may
// not open TCP connections. Fuzzers run with the developer's rights; a path fault found by
// garbage must not be found by deleting the developer's files. Uses Landlock; on a kernel without
// it the fence is missing and the target says so.
#pragma once

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace fuzz {

// Rights of later Landlock versions than the system headers may know.
inline constexpr std::uint64_t kTruncateRight = 1ULL << 14;  // version 3
inline constexpr std::uint64_t kNetBindTcp = 1ULL << 0;      // version 4
inline constexpr std::uint64_t kNetConnectTcp = 1ULL << 1;   // version 4

// The ruleset attribute as version 4 reads it; earlier versions take its first field only.
struct RulesetAttr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;
};

inline bool fence_writes(const std::vector<std::filesystem::path>& writable) {
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (version < 1) {
        std::fprintf(stderr, "fuzz: Landlock is not available; file writes are not fenced\n");
        return false;
    }
    std::uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                           LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR |
                           LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                           LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (version >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
    if (version >= 3) rights |= kTruncateRight;
    RulesetAttr attr{rights, version >= 4 ? kNetBindTcp | kNetConnectTcp : 0};
    const std::size_t attr_size = version >= 4 ? sizeof attr : sizeof attr.handled_access_fs;
    const int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, attr_size, 0));
    if (ruleset < 0) {
        std::perror("fuzz: landlock_create_ruleset");
        return false;
    }
    for (const auto& folder : writable) {
        const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        landlock_path_beneath_attr beneath{};
        beneath.allowed_access = rights;
        beneath.parent_fd = fd;
        if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0)
            std::perror("fuzz: landlock_add_rule");
        ::close(fd);
    }
    const bool fenced = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                        ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    if (!fenced) std::perror("fuzz: landlock_restrict_self");
    ::close(ruleset);
    return fenced;
}

}  // namespace fuzz
