#include "backend/platform/process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "backend/platform/os_error.hpp"
#include "backend/platform/system_path.hpp"

namespace orvane_lib::platform {

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::unexpected(os_error_text(EINVAL));
    // Everything the children need is prepared before fork: after it only async-signal-safe calls.
    // An argument holding a NUL would reach the program cut short (a path naming its parent).
    std::vector<char*> args;
    for (const auto& a : argv) {
        auto arg = system_path(a);
        if (!arg) return std::unexpected(os_error_text(arg.error()));
        args.push_back(const_cast<char*>(*arg));
    }
    args.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(last_os_error_text());

    pid_t child = ::fork();
    if (child < 0) {
        auto error = last_os_error_text();
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return std::unexpected(error);
    }
    if (child == 0) {
        // The intermediate child exits at once, so the program is adopted by init and reaped there.
        ::close(pipe_fds[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execvp(args[0], args.data());
            int err = errno;
            (void)!::write(pipe_fds[1], &err, sizeof err);
            ::_exit(127);
        }
        if (grandchild < 0) {
            int err = errno;
            (void)!::write(pipe_fds[1], &err, sizeof err);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    while ((n = ::read(pipe_fds[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(pipe_fds[0]);
    // A closed pipe without data means exec succeeded (the write end closed on exec).
    if (n == static_cast<ssize_t>(sizeof err)) return std::unexpected(os_error_text(err));
    return {};
}

}  // namespace orvane_lib::platform
